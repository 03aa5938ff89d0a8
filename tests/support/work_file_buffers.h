// The library's two work-file buffers keep the last record they held, and a
// file written anew carries it in the tail of its last record. A test that
// compares written files byte for byte starts from cleared buffers, whatever
// ran before it in the same process.
#ifndef KLSOL_TESTS_SUPPORT_WORK_FILE_BUFFERS_H
#define KLSOL_TESTS_SUPPORT_WORK_FILE_BUFFERS_H

#include <algorithm>
#include <iterator>

#include "runtime/work_files.h"

namespace kltest {

inline void clear_work_file_buffers() {
  for (kl::WorkFileBuffer* file : {&kl::work_file_buffer, &kl::scratch_file_buffer}) {
    std::fill(std::begin(file->words), std::end(file->words), 0);
    file->zero_from = 0;
  }
}

}  // namespace kltest

#endif
