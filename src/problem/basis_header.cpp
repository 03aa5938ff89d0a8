/*
 * Rebuilds the basis header from the status bits, changing those bits where needed so that header
 * and status agree on nrow basic positions, then clears the factor's valid flag because the header
 * may have changed.
 */
#include "problem/basis_header.h"

#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/messages.h"

namespace kl {

namespace {

void report_wrong_size(int32_t found) {
  begin_message(MSG_BASIS_WRONG_SIZE);
  insert_message_int(found);
  insert_message_int(nrow);
  emit_message();
}

}  // namespace

void set_basis_header() {
  OneBased<int32_t> header = int_array(ARR_BASIS_HEADER);
  OneBased<int32_t> status = int_array(ARR_POS_STATUS);
  OneBased<double> x = real_array(ARR_X);
  // Counted before any repair, so the message reports the size as found.
  int32_t found = 0;
  for (int32_t i = 1; i <= nrow; ++i)
    if ((status[i] & PS_BASIC) != 0) ++found;
  for (int32_t j = store.first_col; j <= nseq; ++j)
    if ((status[j] & PS_BASIC) != 0) ++found;
  int32_t k = 0;
  for (int32_t i = 1; i <= nrow; ++i)
    if ((status[i] & PS_BASIC) != 0) header[++k] = i;
  for (int32_t j = store.first_col; j <= nseq; ++j) {
    if ((status[j] & PS_BASIC) == 0) continue;
    if (k < nrow) {
      header[++k] = j;
      continue;
    }
    // With nrow 3 and row 2 and columns 5, 6, 7 basic, the header fills with 2, 5, 6 and column 7
    // leaves.
    status[j] &= ~PS_BASIC;
    if ((status[j] & PS_FREE) != 0) {
      status[j] |= PS_NONBASIC_BETWEEN;
      if (x) x[j] = 0.0;
    }
  }
  // Slacks added here follow the columns, so header rows need not be contiguous.
  for (int32_t i = 1; i <= nrow && k < nrow; ++i) {
    if ((status[i] & PS_BASIC) != 0) continue;
    status[i] = (status[i] & ~(PS_BASIC | PS_AT_UPPER)) | PS_BASIC;
    header[++k] = i;
  }
  if (found != nrow) report_wrong_size(found);
  problem_flags &= ~PF_FACTOR_VALID;
}

}  // namespace kl
