// The check of a save file's contents before a restore takes them.
//
// A checksum only shows that the payload is the one its header describes:
// a file damaged before it was written, edited or made elsewhere can hold
// any value in any field. The check refuses what would be unsafe to use and
// nothing else: a count, index, offset or bound that the solvers, postsolve
// or the search index by without checking it again, out of range against
// the file's own counts and array lengths; a NaN where a value is compared,
// an infinity where the library keeps finite values, a cost beyond any the
// loaders and scaling make; a state that no sequence of exports can
// produce. It demands no order or layout that the library's own states do
// not keep: an array that a state reads only while a search can go on (the
// node table, the set windows, the node records) is checked only in a state
// where the search can go on, and every length is measured against the
// array that holds it.
#ifndef KLSOL_API_SESSION_SAVE_FILE_CHECK_H
#define KLSOL_API_SESSION_SAVE_FILE_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/state_registry.h"

namespace kl {

// The records of one of the global search's work files (node file, cut
// file) as the save file carries them: record_bytes 0 when there was no
// file.
struct SearchFileImage {
  uint64_t record_bytes = 0;
  std::vector<uint8_t> records;
};

// The arrays read from a file, by id: the current table and the saved one
// (the original problem behind a presolved one); null where the file has
// none, and a saved entry equal to the current one where both tables share
// a block.
struct SavedArrays {
  void* const* current;
  void* const* saved;
};

// True when the records of image, the arrays and the search files are safe
// to restore. The image's records are only read. False with refusal set to
// the first rule the file breaks: what was checked, where (record, array
// entry, field or payload offset) and the values found.
bool save_file_contents_sound(StateImage& image, const SavedArrays& arrays, const SearchFileImage (&files)[2],
                              std::string& refusal);

}  // namespace kl

#endif
