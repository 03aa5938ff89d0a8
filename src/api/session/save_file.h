// The save file: the whole state of the current problem written to
// "<problem>.svf" and read back later, so that work can stop and resume.
//
// The file is versioned and written field by field in little-endian order,
// never as images of the library's records:
//
//   header (32 bytes)  magic "KLSOLSVF", u32 version, u32 header bytes,
//                      u64 payload bytes, u32 CRC-32 of the payload,
//                      u32 reserved (0)
//   payload            the scalar records (counts, controls with their
//                      set-flags, attributes, store, presolve, LP driver
//                      and simplex, solution-file header and global-search
//                      records), the problem name, every array that
//                      belongs to the problem (both registry tables, so a
//                      presolved problem keeps its original behind it), and
//                      the records of the global search's node and cut
//                      files
//
// A restore reads and checks everything into scratch storage before it
// touches the current problem: mark, version, sizes and checksum, then the
// contents, since a checksum only shows the payload is the one written: every
// count against the others and against the arrays that came with it, every
// index and offset inside the arrays (matrix, basis, entities, sets,
// quadratic objective, presolve stacks and map, node table and its free list,
// cut pool and its free list, node records) against what it points into, the
// status words within the values the library sets, the problem name's length
// within its text, no NaN in a scalar record, no NaN or infinity among the
// problem's reals, and every control within its range
// (save_file_check.h). A file that fails any check leaves that problem as it
// was, and nothing is allocated beyond what the file's own contents call for.
#ifndef KLSOL_API_SESSION_SAVE_FILE_H
#define KLSOL_API_SESSION_SAVE_FILE_H

#include <cstdint>

namespace kl {

inline constexpr char kSaveFileMagic[8] = {'K', 'L', 'S', 'O', 'L', 'S', 'V', 'F'};
inline constexpr uint32_t kSaveFileVersion = 2;
inline constexpr uint32_t kSaveFileHeaderBytes = 32;

// Modes of save_restore_state.
enum SaveRestoreMode : int32_t {
  SAVE_STATE = 1,
  RESTORE_STATE = 2,
};

// Body of KLSAVE and SAVE. No problem loaded: MSG_NO_PROBLEM,
// STATUS_REPORTED. The file cannot be created or written: MSG_FILE_ERROR
// ("svf"), STATUS_REPORTED.
void save_state();
// Body of KLRESTORE and RESTORE. The file cannot be opened: MSG_FILE_ERROR
// ("svf"), STATUS_REPORTED. Not a save file of this version:
// MSG_SAVE_FILE_FOREIGN; short, damaged or inconsistent:
// MSG_SAVE_FILE_DAMAGED; no memory: MSG_ARRAY_NO_MEMORY with the array id;
// all with STATUS_REPORTED and the current problem unchanged.
void restore_state();
// RESTORE_STATE restores, any other mode saves. Clears the status word and
// the error number first.
void save_restore_state(int32_t mode);

}  // namespace kl

#endif
