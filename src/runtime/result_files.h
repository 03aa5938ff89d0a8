// Which result files belong to the current run: the solution file
// (NAME.sol), the range file (NAME.rng) and the numbered copies of the
// solution file that a search or goal programming keeps (NAME.so0, ...).
//
// These files lie under the problem's name, where an earlier run, another
// process or another problem of the same name may have left files of the
// same names, and where a run that writes nothing (a search that finds no
// integer solution, a load) leaves whatever was there. A reader takes a
// file only when it is byte for byte the one this run wrote; any other is
// treated as missing, with the message of a file that cannot be opened, as
// in a folder that never held one.
//
// The record of what the run wrote is a fingerprint per file (52 bits of a
// hash of its bytes, runtime/content_digest.h, 0 for none), taken as the
// writer's bytes go out, and kept in the double store after the
// controls (dslot::kSolutionFileDigest ..): a problem slot and the save
// file keep it with the problem, so a switch back to a slot, or a restore
// in a later process, reads the files that problem's run wrote as long as
// nobody changed them since; a load clears it with the other values of the
// last run (the solver reset), as does start-up.
//
// A run starts at the outermost optimisation of a call or command (see
// ResultRun): from there on nothing an earlier run wrote is readable, and
// each file becomes readable again when the run writes it.
#ifndef KLSOL_RUNTIME_RESULT_FILES_H
#define KLSOL_RUNTIME_RESULT_FILES_H

#include <cstdint>
#include <string>

namespace kl {

enum class ResultFile : int32_t { kSolution, kRange };

// The file of the current problem: NAME.sol or NAME.rng.
std::string result_file_name(ResultFile file);

// After the writer closed the file: the run owns it as it was written
// (the fingerprint the work or scratch file took as it wrote the file
// whole; a file written otherwise is read back).
void claim_result_file(ResultFile file);
// The file is not (or no longer) one of the run's: a write that failed, or
// a solution file whose range file was made from its predecessor.
void disown_result_file(ResultFile file);
// The solution file, the range file and the numbered copies.
void disown_result_files();

// The file exists and is the one the run wrote.
bool result_file_is_current(ResultFile file);

// Opens the file for reading as the work file (open_work_file, WORK_READ)
// when it is the run's; another is refused as a file that cannot be opened:
// the same message, error WORK_OPEN_READ_FAILED.
void open_result_file(ResultFile file, int32_t& error);

// NAME.so<d>, d in decimal from 0: the numbered copy d of the solution file.
std::string numbered_copy_name(int32_t d);
// Around the copy of the run's solution file into copy d: the copy that is
// written over leaves the run's record before, the new one enters it after.
void release_numbered_copy(int32_t d);
void claim_numbered_copy(int32_t d);
// How many copies, 0 .. n - 1, the run has written; 0 when any of them is
// no longer as the run wrote it.
int32_t current_numbered_copies();

// Held by each body that starts an optimisation run (the maximise and
// minimise bodies, the global search, goal programming, the LP driver).
// The outermost one clears what the last run left for the caller to read
// and a run need not write again: it disowns every result file and clears
// the barrier statistics (attributes 3001-3005, 4001-4005). A run that goes
// on with a search already under way keeps them: the incumbent's file and
// the barrier's figures of its root are still this run's.
class ResultRun {
 public:
  explicit ResultRun(bool continues_search) noexcept;
  ~ResultRun();
  ResultRun(const ResultRun&) = delete;
  ResultRun& operator=(const ResultRun&) = delete;

 private:
  bool outer_;
};

}  // namespace kl

#endif
