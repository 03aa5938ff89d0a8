// The console's fuzz target must know every command: each name of the
// command table is a word of fuzz/console.dict and the command of some line
// of the seed scripts in fuzz/console_seeds, so that a command added to the
// table without them fails here rather than going unfuzzed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "console/command_loop.h"
#include "support/library_session.h"

namespace {

using FuzzMaterial = kltest::LibrarySession;

const std::filesystem::path kFuzzDir = std::filesystem::path(KLSOL_SOURCE_DIR) / "fuzz";

TEST_F(FuzzMaterial, ConsoleDictionaryAndSeedsHoldEveryCommand) {
  std::set<std::string> words;
  std::ifstream dict(kFuzzDir / "console.dict");
  ASSERT_TRUE(dict) << "no fuzz/console.dict";
  for (std::string line; std::getline(dict, line);) {
    const auto open = line.find('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || line.back() != '"') continue;
    words.insert(line.substr(open + 1, line.size() - open - 2));
  }

  std::set<int32_t> seeded;
  for (const auto& entry : std::filesystem::directory_iterator(kFuzzDir / "console_seeds")) {
    std::ifstream script(entry.path());
    for (std::string line; std::getline(script, line);) {
      if (line.empty() || line[0] == '!') continue;
      if (kl::reduce_command_line(line.data(), static_cast<int32_t>(line.size())) == 0) continue;
      int32_t index = 0;
      if (kl::match_name(kl::command_names, index) > 0) seeded.insert(index);
    }
  }

  for (int32_t k = 1; k <= kl::kCommandCount; ++k) {
    EXPECT_EQ(words.count(kl::command_name(k)), 1u) << kl::command_name(k) << " is not in fuzz/console.dict";
    EXPECT_EQ(seeded.count(k), 1u) << kl::command_name(k) << " is in no script of fuzz/console_seeds";
  }
}

}  // namespace
