/*
 * Copies the ranging results of the range file into arrays the caller supplies, once for rows and
 * once for structural columns. Both entry points open the file, read its header into the shared
 * solution_header_copy, check the dimensions and then let read_records go through the records in
 * file order. Row records come first, so the column path has to skip them. Failures reach the
 * caller through status_code, and once the file is open every path closes it.
 */
#include "solve/range_access.h"

#include <cstdint>
#include <string>

#include "files/solution_file.h"
#include "klsol/message_ids.h"
#include "runtime/frame.h"
#include "runtime/messages.h"
#include "runtime/result_files.h"
#include "runtime/work_files.h"
#include "solve/solution_file_reader.h"

namespace kl {

namespace {

// Destination arrays, indexed from 0; a null member means that value is not wanted.
struct RangeTargets {
  double* upper_activity = nullptr;
  double* lower_activity = nullptr;
  double* upper_unit_cost = nullptr;
  double* lower_unit_cost = nullptr;
  double* upper_cost = nullptr;
  double* lower_cost = nullptr;
};

void set_if(double* target, int32_t k, double value) {
  if (target != nullptr) target[k] = value;
}

void fail_read() {
  begin_message(MSG_SOLUTION_FILE_ERROR);
  emit_message();
  error_number = MSG_SOLUTION_FILE_ERROR;
  status_code = STATUS_REPORTED;
}

// On false the failure is already reported and the callers return without closing; on true they
// must call close_work_file.
bool open_range_file() {
  int32_t error = 0;
  open_result_file(ResultFile::kRange, error);
  if (error == 0) return true;
  fail_read();
  return false;
}

// The caller's arrays hold one value per row and per column of the problem:
// a range file of other dimensions (another problem's, or a damaged one)
// would write past them.
bool file_fits_problem() {
  const SolutionHeaderCopy& h = solution_header_copy;
  if (h.rows == expected_file_rows() && h.columns == expected_file_columns()) return true;
  fail_read();
  return false;
}

// Reads count records from first_position on into the caller's arrays.
void read_records(int32_t first_position, int32_t count, const RangeTargets& to) {
  for (int32_t k = 0; k < count; ++k) {
    int32_t error = 0;
    read_solution_record(first_position + k, error);
    if (error != 0) {
      // Entries already stored stay: if the third record fails, indices 0 and 1 are filled and the
      // rest are untouched.
      fail_read();
      return;
    }
    set_if(to.upper_activity, k, range_line.upper_activity);
    set_if(to.lower_activity, k, range_line.lower_activity);
    set_if(to.upper_unit_cost, k, range_line.unit_cost[1]);
    set_if(to.lower_unit_cost, k, range_line.unit_cost[0]);
    // The record's first cost limit is the one at which the activity
    // falls: the cost's upper end when minimising, its lower end when
    // maximising.
    const bool maximise = solution_header_copy.sense_code == SENSE_MAXIMISE;
    // Limits {8, 3} when minimising and {3, 8} when maximising both give upper 8 and lower 3.
    set_if(to.upper_cost, k, range_line.cost_limit[maximise ? 1 : 0]);
    set_if(to.lower_cost, k, range_line.cost_limit[maximise ? 0 : 1]);
  }
}

}  // namespace

void get_row_ranges(double* upper_activity, double* lower_activity, double* upper_unit_cost,
                    double* lower_unit_cost) {
  begin_body();
  if (!open_range_file()) return;
  // The header has to be read first, because file_fits_problem compares the dimensions in
  // solution_header_copy.
  if (read_solution_header() != 0 || !file_fits_problem()) {
    close_work_file();
    status_code = STATUS_REPORTED;
    return;
  }
  // The two cost targets stay null, so read_records passes over the cost limits for rows.
  RangeTargets to;
  to.upper_activity = upper_activity;
  to.lower_activity = lower_activity;
  to.upper_unit_cost = upper_unit_cost;
  to.lower_unit_cost = lower_unit_cost;
  read_records(1, solution_header_copy.rows, to);
  close_work_file();
}

void get_column_ranges(double* upper_activity, double* lower_activity, double* upper_unit_cost,
                       double* lower_unit_cost, double* upper_cost, double* lower_cost) {
  begin_body();
  if (!open_range_file()) return;
  int32_t status = 0;
  print_solution_header(status);
  if (status != 0 || !file_fits_problem()) {
    close_work_file();
    status_code = STATUS_REPORTED;
    return;
  }
  // Moves past one record per row; the product is formed in 64 bits so that a large row count
  // cannot overflow it.
  skip_work_items(static_cast<int64_t>(kSolutionRecordItems) * solution_header_copy.rows);
  const RangeTargets to{.upper_activity = upper_activity,
                        .lower_activity = lower_activity,
                        .upper_unit_cost = upper_unit_cost,
                        .lower_unit_cost = lower_unit_cost,
                        .upper_cost = upper_cost,
                        .lower_cost = lower_cost};
  // Positions start at first_col but the arrays at 0: with first_col 11, record 13 goes to index
  // 2.
  read_records(solution_header_copy.first_col, solution_header_copy.columns, to);
  close_work_file();
}

}  // namespace kl
