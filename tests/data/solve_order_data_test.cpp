// Whatever a process solved before, a solve of a freshly loaded problem
// gives what it gives in a process that has solved nothing: the same
// attributes after a start-up, after the load and after the solve (the
// iteration count and the barrier's figures among them), the same statuses
// and the same bits of the solution and basis. The solves of tests/support/solve_orders.h run in
// shuffled orders in one process, with and without KLFREEXO and KLINITLZ
// between them, and each is compared with the same solve made by a program
// of its own (tests/order_probe).
//
// The default rounds take a few seconds. A long round is run by hand:
//   KLSOL_SOLVE_ORDER_ROUNDS=50 build/bin/klsol_data_tests --gtest_filter=SolveOrder.*
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/data_dir.h"
#include "support/solve_orders.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string probe_path() { return (fs::read_symlink("/proc/self/exe").parent_path() / "klsol_order_probe").string(); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The first words that differ, with the word before each (the label of a
// value, or its neighbour in an array).
std::string differences(const std::string& fresh, const std::string& here) {
  const std::vector<std::string> a = words(fresh);
  const std::vector<std::string> b = words(here);
  std::string text;
  int shown = 0;
  for (size_t k = 0; k < std::min(a.size(), b.size()) && shown < 8; ++k) {
    if (a[k] == b[k]) continue;
    ++shown;
    text += "    word " + std::to_string(k) + " (after " + (k > 0 ? a[k - 1] : std::string("-")) + "): fresh " +
            a[k].substr(0, 60) + ", here " + b[k].substr(0, 60) + "\n";
  }
  if (a.size() != b.size())
    text += "    " + std::to_string(a.size()) + " words fresh, " + std::to_string(b.size()) + " here\n";
  return text;
}

int rounds_asked() {
  const char* text = std::getenv("KLSOL_SOLVE_ORDER_ROUNDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

TEST(SolveOrder, EverySolveGivesWhatItGivesInAFreshProcess) {
  const std::vector<klorder::Job>& jobs = klorder::jobs();
  kltest::TempDir dir;
  // The problems are loaded from copies, so that their result files are
  // written beside the copies and never into the data set.
  std::vector<std::string> paths;
  for (const klorder::Job& job : jobs) {
    KLTEST_REQUIRE_DATA(source, job.file);
    paths.push_back(dir.file(fs::path(source).filename().string()));
    fs::copy_file(source, paths.back(), fs::copy_options::overwrite_existing);
  }
  std::vector<std::string> fresh;
  for (size_t k = 0; k < jobs.size(); ++k) {
    const std::string out = dir.file("fresh.txt");
    fs::remove(out);
    const std::string command =
        "'" + probe_path() + "' " + std::to_string(k) + " '" + paths[k] + "' '" + out + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fresh.push_back(read_file(out));
    ASSERT_FALSE(fresh.back().empty()) << jobs[k].file;
  }

  std::mt19937 shuffler(20240611);
  int faults = 0;
  const int rounds = rounds_asked();
  for (int round = 0; round < rounds; ++round) {
    std::vector<size_t> order(jobs.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), shuffler);
    // Every other round starts the library afresh before each solve.
    const bool restart = round % 2 == 1;
    ASSERT_TRUE(klorder::start_library());
    for (size_t position = 0; position < order.size(); ++position) {
      const size_t k = order[position];
      if (restart && position > 0) {
        KLFREEXO();
        ASSERT_TRUE(klorder::start_library());
      }
      // Right after a start-up the attributes are a fresh start's too.
      const std::string fresh_start = fresh[k].substr(0, fresh[k].find('\n') + 1);
      std::string here = restart || position == 0 ? klorder::started() : fresh_start;
      here += klorder::solve(jobs[k], paths[k]);
      if (here == fresh[k]) continue;
      ++faults;
      std::string after;
      for (size_t p = 0; p < position; ++p) after += std::string(" ") + jobs[order[p]].file;
      ADD_FAILURE() << jobs[k].file << " in round " << round << (restart ? " (restarts)" : "") << ", solved after"
                    << (after.empty() ? " nothing" : after) << ":\n"
                    << differences(fresh[k], here);
      if (faults >= 10) break;
    }
    KLFREEXO();
    if (faults >= 10) break;
  }
}

}  // namespace
