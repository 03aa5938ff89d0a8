// What the fuzz targets share: a scratch directory and a library session.
//
// The process has one directory under TMPDIR, and every input starts with
// it holding only the files a target keeps (read once at start): whatever
// the last input left there goes, and a kept file it changed is written
// again. A target that lets the library name files works inside it. Making
// and removing a directory per input cost more than most inputs' reads.
// The directory is removed at exit; only a crash that kills the process
// leaves it behind, which is why fuzz/run gives every run a TMPDIR of its
// own and removes that.
//
// With KLSOL_FUZZ_WRITTEN set to a directory, every file the library wrote
// during an input is copied there first: fuzz/run runs the console seed
// scripts that way to collect the files the library writes as seeds of the
// readers' targets.
#ifndef KLSOL_FUZZ_SCRATCH_H
#define KLSOL_FUZZ_SCRATCH_H

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "klsol32.h"

namespace klfuzz {

namespace fs = std::filesystem;

class Scratch {
 public:
  // Never destroyed: the exit handler that removes the last directory runs
  // after the destructors of statics constructed before it was registered.
  static Scratch& instance() {
    static Scratch* scratch = new Scratch;
    return *scratch;
  }

  // Keeps a file for every input's directory, under its own name. A missing
  // source is left out.
  void keep(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return;
    kept_[source.filename().string()] =
        KeptFile{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  }

  // Keeps a file of the given contents for every input's directory.
  void keep_text(const std::string& name, std::string contents) { kept_[name] = KeptFile{std::move(contents)}; }

  // Makes each input's directory the current one, so that every file the
  // library opens by a bare name is there. The paths among the fuzzer's
  // arguments (inputs, corpus directories, artifact prefix, dictionary) are
  // made absolute first, as they were meant from the directory of the call.
  void enter(int* argc, char*** argv) {
    static std::vector<std::string> absolute;
    absolute.reserve(static_cast<size_t>(*argc));
    for (int k = 1; k < *argc; ++k) {
      const std::string argument = (*argv)[k];
      if (argument.empty()) continue;
      std::string prefix, path = argument;
      for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
        if (argument.rfind(flag, 0) == 0) {
          prefix = flag;
          path = argument.substr(prefix.size());
        }
      }
      if (argument[0] == '-' && prefix.empty()) continue;
      const bool directory_prefix = !path.empty() && path.back() == '/';
      path = fs::absolute(path).string();
      if (directory_prefix && path.back() != '/') path.push_back('/');
      absolute.push_back(prefix + path);
      (*argv)[k] = absolute.back().data();
    }
    home_ = fs::current_path();
    enter_ = true;
    // Work done at start-up (seeds a target writes) has a directory too.
    begin();
  }

  // Starts an input: the directory with the kept files in it and nothing
  // else, made when the process has none yet.
  void begin() {
    if (path_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "klsol-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("klsol fuzz: no scratch directory");
        std::abort();
      }
      path_ = pattern;
    } else {
      empty_but_kept();
    }
    for (auto& [name, file] : kept_) {
      if (!file.in_place) write_kept(name, file);
    }
    if (enter_ && chdir(path_.c_str()) != 0) {
      std::perror("klsol fuzz: cannot enter the scratch directory");
      std::abort();
    }
  }

  // Starts a new input for a target that does not use Input.
  void clear() { begin(); }

  // Removes the directory with all it holds (at exit).
  void end() {
    if (path_.empty()) return;
    harvest();
    std::error_code error;
    if (enter_) fs::current_path(home_, error);
    fs::remove_all(path_, error);
    path_.clear();
  }

  // The directory of the program, absolute; empty when unknown.
  const std::string& program_directory() const { return program_directory_; }

  // Writes a file into the input's directory; returns its path.
  std::string write(const std::string& name, const void* data, size_t size) {
    std::ofstream(path_ / name, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return (path_ / name).string();
  }

 private:
  Scratch() {
    // The library may prompt on standard input (a message line that starts
    // with '.'); a fuzz run must never wait for an answer.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
      std::perror("klsol fuzz: cannot detach standard input");
      std::abort();
    }
    if (const char* written = std::getenv("KLSOL_FUZZ_WRITTEN"); written != nullptr && written[0] != '\0')
      written_ = fs::absolute(written);
    // Start-up finds kl-run.msg beside the program by the path the program
    // was started with, which a relative start and the change of directory
    // per input would break: the directory is named to it instead.
    std::error_code error;
    program_directory_ = fs::canonical("/proc/self/exe", error).parent_path().string();
    std::atexit([] { instance().end(); });
  }

  // A kept file; in_place while the directory holds it as kept.
  struct KeptFile {
    std::string contents;
    bool in_place = false;
  };

  void write_kept(const std::string& name, KeptFile& file) {
    write(name, file.contents.data(), file.contents.size());
    file.in_place = true;
  }

  // True when the file at path holds exactly the kept contents: reading a
  // small file back costs less than making it again.
  static bool holds(const fs::path& path, const std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    std::string read(contents.size() + 1, '\0');
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    return static_cast<size_t>(in.gcount()) == contents.size() && read.compare(0, contents.size(), contents) == 0;
  }

  // Ends the last input: what it wrote goes (after the harvest), and so
  // does a kept file it changed or replaced by something else.
  void empty_but_kept() {
    harvest();
    std::error_code error;
    std::vector<fs::path> doomed;
    for (auto& [name, file] : kept_) file.in_place = false;
    for (const auto& entry : fs::directory_iterator(path_, error)) {
      const auto kept = kept_.find(entry.path().filename().string());
      std::error_code kind_error;
      if (kept != kept_.end() && entry.is_regular_file(kind_error) && !entry.is_symlink(kind_error) &&
          holds(entry.path(), kept->second.contents)) {
        kept->second.in_place = true;
        continue;
      }
      doomed.push_back(entry.path());
    }
    for (const fs::path& path : doomed) fs::remove_all(path, error);
  }

  // Copies what the library wrote during the input to KLSOL_FUZZ_WRITTEN,
  // numbered by input so that equal names do not collide.
  void harvest() {
    if (written_.empty()) return;
    std::error_code error;
    fs::create_directories(written_, error);
    for (const auto& entry : fs::directory_iterator(path_, error)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file(error) || kept_.count(name) != 0) continue;
      fs::copy_file(entry.path(), written_ / (std::to_string(inputs_) + "-" + name),
                    fs::copy_options::overwrite_existing, error);
    }
    ++inputs_;
  }

  fs::path path_;
  fs::path home_;
  fs::path written_;
  std::string program_directory_;
  bool enter_ = false;
  int inputs_ = 0;
  std::map<std::string, KeptFile> kept_;
};

// The scratch directory of one input, as it starts.
class Input {
 public:
  Input() { Scratch::instance().begin(); }
  ~Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
};

// Every line the library prints is read through, so that a length beyond
// the text shows, and thrown away.
inline void swallow_line(const char* text, int32_t length, int32_t kind) {
  static volatile unsigned char sink;
  if (kind < 0 || text == nullptr) return;
  for (int32_t k = 0; k < length; ++k) sink = sink ^ static_cast<unsigned char>(text[k]);
}

inline void swallow_wide_line(KLWideString text, int32_t length, int32_t kind) {
  static volatile uint32_t sink;
  if (kind < 0 || text == nullptr) return;
  for (int32_t k = 0; k < length; ++k) sink = sink ^ static_cast<uint32_t>(text[k]);
}

// A library session for one input: started quietly, shut down at the end.
class Session {
 public:
  Session() {
    KLDEFINEUOPVBENTRY(swallow_wide_line);
    const std::string& directory = Scratch::instance().program_directory();
    started_ = KLINITLZ(directory.empty() ? nullptr : directory.c_str(), nullptr) == KL_STATUS_OK;
    KLDEFINEUOPENTRY(swallow_line);
    if (!started_) {
      std::fputs("klsol fuzz: KLINITLZ failed (is kl-run.msg beside the program?)\n", stderr);
      std::abort();
    }
  }
  ~Session() {
    KLFREEXO();
    KLDEFINEUOPENTRY(nullptr);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  bool started_ = false;
};

}  // namespace klfuzz

#endif
