#include "api/session/save_file_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "factor/basis.h"
#include "factor/simplex_state.h"
#include "global/node_store.h"
#include "presolve/presolve_state.h"
#include "presolve/record_stack.h"
#include "problem/cut_pool.h"
#include "problem/cut_store.h"
#include "problem/matrix_storage.h"
#include "problem/scale_exponents.h"
#include "problem/search_state.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/arrays.h"
#include "runtime/controls.h"
#include "runtime/names.h"
#include "runtime/state_registry.h"
#include "solve/lp_driver.h"

namespace kl {

namespace {

// The solvers, postsolve and the search index their arrays by the counts of
// the records and by the indices inside the arrays without checking them
// again: each is checked here, once, against the file's own counts and
// array lengths, before anything of the current problem goes. Each check
// says what reads the field; a field that nothing reads in the state the
// file describes is not held to a layout.

// The dimensions that size one table of problem arrays.
struct TableShape {
  int64_t nrow = 0;
  int64_t row_positions = 0;  // rows and spare rows: first_col - 1
  int64_t first_col = 1;
  int64_t nseq = 0;
  int64_t positions = 0;  // nseq and the spare columns
  int64_t nelem = 0;
  int64_t nqelem = 0;
};

// Finds a NaN in any double of the scalar records: every one of them is
// compared with bounds, cut-offs or tolerances, and a NaN never compares.
struct NanFinder : FieldVisitor {
  bool found = false;
  void field(char&) override {}
  void field(int32_t&) override {}
  void field(int64_t&) override {}
  void field(double& v) override { found = found || std::isnan(v); }
};

// The presolve records, newest first, as postsolve and the row-adding path
// read them: every count within what the stacks still hold, every row and
// column a position of the original problem, no NaN among the doubles, and
// the last record ending exactly at the bottom of both stacks. Both readers
// index the original problem by these fields without checking them again.
class PresolveRecordWalk {
 public:
  PresolveRecordWalk(const int32_t* ints, int64_t int_top, const double* reals, int64_t real_top, int64_t rows,
                     int64_t first_col, int64_t last_col)
      : ints_(ints), reals_(reals), int_top_(int_top), real_top_(real_top), rows_(rows), first_col_(first_col),
        last_col_(last_col) {}

  bool sound() {
    while (ok_ && int_top_ > 0) record();
    return ok_ && int_top_ == 0 && real_top_ == 0;
  }

 private:
  int64_t next_int() {
    if (int_top_ < 1) {
      ok_ = false;
      return 0;
    }
    return ints_[--int_top_];
  }
  void take_reals(int64_t n) {
    if (n < 0 || n > real_top_) {
      ok_ = false;
      return;
    }
    for (int64_t k = 0; k < n; ++k) ok_ = ok_ && !std::isnan(reals_[--real_top_]);
  }
  // The field's magnitude; the sign is a flag of the record.
  static int64_t magnitude(int64_t field) { return field < 0 ? -field : field; }
  static bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
  void row(int64_t field) { ok_ = ok_ && magnitude(field) >= 1 && magnitude(field) <= rows_; }
  void column(int64_t field) { ok_ = ok_ && magnitude(field) >= first_col_ && magnitude(field) <= last_col_; }
  // A row field that may also be 0 (no row).
  void row_or_none(int64_t field) {
    if (field != 0) row(field);
  }
  // A code or flag field; its sign may be a flag too.
  int64_t code(int64_t most) {
    const int64_t field = next_int();
    ok_ = ok_ && magnitude(field) <= most;
    return field;
  }
  int64_t count() {
    const int64_t n = next_int();
    if (n < 0 || n > int_top_) ok_ = false;
    return ok_ ? n : 0;
  }
  enum class Kind { kRow, kColumn };
  // n positions of one kind and their n coefficients.
  void list(Kind kind, int64_t n) {
    for (int64_t k = 0; k < n && ok_; ++k) kind == Kind::kRow ? row(next_int()) : column(next_int());
    take_reals(n);
  }
  // A stored list with its count and the one double above its pairs.
  void counted_list(Kind kind) {
    const int64_t n = count();
    take_reals(1);
    list(kind, n);
  }

  // k entries of a record: each a position, two doubles and, with lists,
  // a stored list of positions of the other kind.
  void entries(int64_t k, Kind kind, bool lists) {
    for (int64_t e = 0; e < k && ok_; ++e) {
      kind == Kind::kRow ? row(next_int()) : column(next_int());
      take_reals(2);
      if (lists) counted_list(kind == Kind::kRow ? Kind::kColumn : Kind::kRow);
    }
  }

  void record() {
    switch (next_int()) {
      case REC_COLUMN_SINGLETON: {
        row(next_int());
        const int64_t c = next_int();
        column(c);
        take_reals(4);
        if (c < 0) list(Kind::kColumn, count());
        break;
      }
      case REC_FORCING_ROW: {
        row(next_int());
        const bool lists = code(2) < 0;
        entries(count(), Kind::kColumn, lists);
        break;
      }
      case REC_ROW_SINGLETON: {
        const bool listed = code(2) < 0;
        column(next_int());
        row(next_int());
        take_reals(2);
        if (listed) counted_list(Kind::kRow);
        break;
      }
      case REC_COLUMN_AT_BOUND:
        code(2);
        column(next_int());
        take_reals(1);
        break;
      case REC_DOMINATED_COLUMN: {
        const bool lists = code(2) <= 0;
        column(next_int());
        const int64_t k = count();
        take_reals(1);
        entries(k, Kind::kRow, lists);
        break;
      }
      case REC_COLUMN_ELIMINATION: {
        const int64_t nq = count();
        const int64_t nr = count();
        ok_ = ok_ && in_range(next_int(), 0, 3);
        column(next_int());
        const int64_t r = next_int();
        row(r);
        take_reals(3);
        list(Kind::kRow, nq);
        list(Kind::kColumn, nr);
        // The further column p is the first pair of row r's list.
        if (r < 0) {
          ok_ = ok_ && nr > 0;
          counted_list(Kind::kRow);
        }
        break;
      }
      case REC_FIXED_COLUMN: {
        const int64_t j = next_int();
        column(j);
        take_reals(1);
        if (j < 0) counted_list(Kind::kRow);
        break;
      }
      case REC_DUPLICATE_ROW: {
        ok_ = ok_ && in_range(next_int(), 0, 1);
        row_or_none(next_int());
        row_or_none(next_int());
        row(next_int());
        row(next_int());
        take_reals(1);
        break;
      }
      case REC_DUPLICATE_COLUMN: {
        const int64_t d = next_int();
        const int64_t w = next_int();
        ok_ = ok_ && in_range(d, 0, 1) && in_range(w, 0, 1);
        column(next_int());
        column(next_int());
        take_reals(w == 0 && d == 0 ? 6 : 1);
        break;
      }
      case REC_DUPLICATE_COLUMN_BASIC: {
        const int64_t j = next_int();
        column(j);
        row(next_int());
        take_reals(2);
        if (j < 0) counted_list(Kind::kRow);
        break;
      }
      case REC_BOUND_CHANGE:
        column(next_int());
        take_reals(1);
        break;
      case REC_ENTITY_SPLIT:
        row(next_int());
        row(next_int());
        column(next_int());
        column(next_int());
        take_reals(3);
        break;
      case REC_ROW_DIVISION:
        row(next_int());
        take_reals(1);
        break;
      default:
        ok_ = false;
    }
  }

  const int32_t* ints_;
  const double* reals_;
  int64_t int_top_;
  int64_t real_top_;
  const int64_t rows_;
  const int64_t first_col_;
  const int64_t last_col_;
  bool ok_ = true;
};

class ContentCheck {
 public:
  ContentCheck(StateImage& m, const SavedArrays& b, const SearchFileImage (&files)[2])
      : m_(m), b_(b), files_(files) {}

  bool passes() {
    return records_are_numbers() && controls_in_range() && counts_agree() && problem_table(b_.current, current_shape_, true) &&
           original_table() && names_fit() && entities_and_sets_fit() && presolve_fits() && typed_entries_fit() &&
           search_fits() && cut_pool_fits();
  }

 private:
  // Not changed; the field visitors take their records as they come.
  StateImage& m_;
  const SavedArrays& b_;
  const SearchFileImage (&files_)[2];
  TableShape current_shape_;

  int32_t attribute(int32_t n) const { return m_.of(integer_attributes)[n - 1000]; }
  int32_t control(int n) const { return m_.of(integer_controls)[n]; }
  int32_t flags() const { return attribute(ATTR_PROBLEM_FLAGS); }

  static int64_t words(const void* block) { return block == nullptr ? 0 : block_words(block); }
  // A block of at least n words (n <= 0: the block may be missing).
  static bool holds(const void* block, int64_t n) { return n <= 0 || words(block) >= n; }
  static const int32_t* ints(const void* block) { return static_cast<const int32_t*>(block); }
  static const double* reals(const void* block) { return static_cast<const double*>(block); }
  static bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

  bool records_are_numbers() const {
    NanFinder finder;
    m_.walk(finder);
    return !finder.found;
  }

  // Every control as its setter would take it: the loops and allocations
  // sized by controls rely on their ranges.
  bool controls_in_range() const {
    std::string allowed;
    for (int n = 1; n <= kIntControlCount; ++n)
      if (check_int_control_value(n, m_.of(integer_controls)[n], allowed) != 0) return false;
    for (int n = 1; n <= kDoubleControlCount; ++n)
      if (check_double_control_value(n, m_.of(double_controls)[n], allowed) != 0) return false;
    // A set flag counts the settings (the exports store 1, NAME=value adds
    // 1), so that the next NAME=value can still count; a control the
    // library locks keeps its own flag. A file may not lock one: it could
    // not be set again.
    const auto flags_sound = [](const int32_t* file, const int32_t* live, int count) {
      for (int n = 1; n <= count; ++n) {
        if (live[n] < 0 ? file[n] != live[n] : (file[n] < 0 || file[n] == INT32_MAX)) return false;
      }
      return true;
    };
    return flags_sound(m_.of(integer_set_flags), integer_set_flags, kIntControlCount) &&
           flags_sound(m_.of(double_set_flags), double_set_flags, kDoubleControlCount) &&
           flags_sound(m_.of(character_set_flags), character_set_flags, kCharControlCount);
  }

  bool counts_agree() {
    const int64_t nrow_ = attribute(ATTR_NROW), nseq_ = attribute(ATTR_NSEQ);
    const int64_t spare_rows = attribute(ATTR_SPARE_ROWS_LEFT), spare_cols = attribute(ATTR_SPARE_COLS_LEFT);
    const int64_t first = m_.of(store).first_col;
    if (m_.of(problem_state) < PROBLEM_LOADED || m_.of(problem_state) > PROBLEM_CUT_OFF) return false;
    // The objective's exponent byte indexes the table of scale powers both ways.
    if (m_.of(objective_scale_exponent) < 0 || m_.of(objective_scale_exponent) > 128) return false;
    // The next repair writes its lists from the count on.
    if (m_.of(repair_record).repair_count < 0) return false;
    // The big-M mode is a switch: phase 1 with the costs or without them.
    if (!in(m_.of(bigm_mode), 0, 1)) return false;
    if (nrow_ < 0 || spare_rows < 0 || spare_cols < 0 || attribute(ATTR_SPARE_ELEMS_LEFT) < 0) return false;
    if (attribute(ATTR_NELEM) < 0 || attribute(ATTR_NQELEM) < 0 || attribute(ATTR_NGLENT) < 0 ||
        attribute(ATTR_NSETS) < 0 || attribute(ATTR_NSOSM) < 0 || attribute(ATTR_SPARE_ENTITIES_LEFT) < 0)
      return false;
    if (first != nrow_ + spare_rows + 1 || nseq_ < first - 1) return false;
    if (attribute(ATTR_NSETS) > attribute(ATTR_NGLENT)) return false;
    if (!in(attribute(ATTR_CUT_ROW_COUNT), 0, nrow_)) return false;
    if (!in(m_.of(store).objective_row, -2, nrow_) || m_.of(store).objective_row == 0) return false;
    if (m_.of(store).elem_space < 0) return false;
    if (attribute(ATTR_NAME_WORDS) < 1 || attribute(ATTR_NAME_WORDS) > 64) return false;
    current_shape_ = {nrow_, first - 1, first, nseq_, nseq_ + spare_cols, attribute(ATTR_NELEM), attribute(ATTR_NQELEM)};
    // The work arrays rebuilt after the restore are sized by the original
    // problem's counts as well as the current ones, and the row copy by the
    // element space and the fill capacity: each within what the file's own
    // arrays hold, so that nothing asks for more memory than a small
    // multiple of the file. (A presolve records the original's rows, cut
    // rows included, and leaves its spare rows as the load left them: the
    // two need not add up to its row positions.)
    const OriginalProblem& o = m_.of(original_problem);
    const bool presolved = (flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
    void* const* originals = presolved ? b_.saved : b_.current;
    if (o.nrow < 0 || o.spare_rows < 0 || o.nseq < 0 || o.spare_cols < 0 || o.nelem < 0 || o.nqelem < 0 ||
        o.spare_elems < 0 || o.nglent < 0)
      return false;
    const int64_t row_room = std::max(words(originals[ARR_RHS]) / 2, current_shape_.row_positions);
    const int64_t position_room = std::max(words(originals[ARR_POS_STATUS]), current_shape_.positions);
    if (o.nrow > row_room || o.spare_rows > row_room || o.nseq > position_room || o.spare_cols > position_room)
      return false;
    const int64_t room = std::min(words(b_.current[ARR_ELEM_ROW]), words(b_.current[ARR_ELEM_VALUE]) / 2);
    // The fill capacity is what the set-up took: its estimate for a matrix
    // of this size (four per element and a floor) or the caller's NEXTRA.
    // Beyond both the row copy would ask for memory no content of the file
    // calls for.
    const int64_t fill_limit = std::max<int64_t>(4 * room + 5000 + first, control(ic::NEXTRA));
    if (m_.of(store).elem_space > room || m_.of(fill_capacity) < 0 || m_.of(fill_capacity) > fill_limit) return false;
    // The spare elements are room the element arrays already have: presolve
    // and the cut rows size those arrays by them.
    if (attribute(ATTR_NELEM) + int64_t{attribute(ATTR_SPARE_ELEMS_LEFT)} > room) return false;
    if (presolved) {
      const int64_t original_room =
          std::max(room, std::min(words(originals[ARR_ELEM_ROW]), words(originals[ARR_ELEM_VALUE]) / 2));
      const int64_t spare = m_.of(presolve_state).orig_spare_elems_left;
      if (spare < 0 || spare > original_room) return false;
      // Presolve's reserve is part of the element space; switching to the
      // original takes it off and puts it back. Beyond the space, the
      // original's row copy asked for absurd memory.
      if (!in(m_.of(presolve_state).fill_reserve, 0, m_.of(store).elem_space)) return false;
    }
    return true;
  }

  // Rows, columns, matrix, bounds and quadratic objective of one table.
  bool problem_table(void* const* t, const TableShape& s, bool current) const {
    if (s.nrow < 0 || s.row_positions < s.nrow || s.first_col != s.row_positions + 1 || s.nseq < s.row_positions ||
        s.positions < s.nseq || s.nelem < 0 || s.nqelem < 0)
      return false;
    if (!holds(t[ARR_ROW_TYPE], s.row_positions) || (t[ARR_ROW_TYPE] == nullptr && s.nrow > 0)) return false;
    // A presolve that removes every row and column leaves the per-position
    // arrays empty, and an empty array is no block at all.
    if (!holds(t[ARR_POS_STATUS], s.positions) || !holds(t[ARR_COL_START], s.positions + 1) ||
        !holds(t[ARR_OBJECTIVE], 2 * s.positions) || !holds(t[ARR_LOWER], 2 * s.positions) ||
        !holds(t[ARR_UPPER], 2 * s.positions) || !holds(t[ARR_RHS], 2 * s.row_positions))
      return false;
    const int32_t* row_type = ints(t[ARR_ROW_TYPE]);
    for (int64_t i = 0; i < s.nrow; ++i) {
      const int32_t code = row_type[i] & ROW_TYPE_MASK;
      if (code != ROW_E && code != ROW_G && code != ROW_L && code != ROW_N) return false;
    }
    // Columns first_col..nseq own the elements col_start[p] .. col_start[p+1]-1.
    const int32_t* start = ints(t[ARR_COL_START]);
    const int64_t element_room = std::min(words(t[ARR_ELEM_ROW]), words(t[ARR_ELEM_VALUE]) / 2);
    for (int64_t p = s.first_col; p <= s.nseq; ++p) {
      if (start[p - 1] < 1 || start[p] < start[p - 1]) return false;
    }
    const int64_t end = s.nseq >= s.first_col ? start[s.nseq] : 1;
    if (end < 1 || end - 1 > element_room || s.nelem > element_room) return false;
    // The per-element work arrays (row lists, row copy) are sized by the
    // element count, which the row copy sets to the elements the columns
    // own: so no column may own an element beyond the count, and the first
    // column's elements start at 1.
    if (end - 1 > s.nelem || (s.nseq >= s.first_col && start[s.first_col - 1] != 1)) return false;
    if (s.nseq >= s.first_col) {
      const int32_t* row = ints(t[ARR_ELEM_ROW]);
      const double* value = reals(t[ARR_ELEM_VALUE]);
      // The column that last met each row: a column holding a row twice,
      // which every loader merges, makes the invert loop.
      std::vector<int64_t> met(static_cast<size_t>(s.nrow) + 1, 0);
      for (int64_t p = s.first_col; p <= s.nseq; ++p) {
        for (int64_t e = start[p - 1]; e < start[p]; ++e) {
          // Not in a spare row: the row copy drops such an element and the
          // element count it leaves no longer matches the column starts.
          const int32_t r = row[e - 1];
          if (!in(r, 1, s.nrow) || !std::isfinite(value[e - 1]) || met[static_cast<size_t>(r)] == p) return false;
          met[static_cast<size_t>(r)] = p;
        }
      }
    }
    // Each status word's exponent byte indexes the table of scale powers.
    const int32_t* status = ints(t[ARR_POS_STATUS]);
    for (int64_t p = 0; p < s.positions; ++p)
      if (scale_exponent(status[p]) > 128) return false;
    const double* cost = reals(t[ARR_OBJECTIVE]);
    const double* lower = reals(t[ARR_LOWER]);
    const double* upper = reals(t[ARR_UPPER]);
    for (int64_t p = 0; p < s.nseq; ++p) {
      if (!std::isfinite(cost[p]) || std::isnan(lower[p]) || std::isnan(upper[p])) return false;
    }
    if (t[ARR_RHS] != nullptr) {
      const double* rhs = reals(t[ARR_RHS]);
      for (int64_t i = 0; i < s.nrow; ++i)
        if (std::isnan(rhs[i])) return false;
    }
    if (!quadratic_fits(t, s)) return false;
    if (!current) return true;
    // The basis and the per-row arrays of the problem being worked on.
    if (!holds(t[ARR_BASIS_HEADER], s.row_positions) || !holds(t[ARR_WORK_RHS], 2 * s.row_positions) ||
        !holds(t[ARR_BASIC_UPPER], 2 * s.row_positions) || !holds(t[ARR_WORK_VECTOR], 2 * s.row_positions))
      return false;
    if (t[ARR_BASIS_HEADER] != nullptr) {
      const int32_t* header = ints(t[ARR_BASIS_HEADER]);
      // A basic position is a row or a column, never a spare row.
      for (int64_t i = 0; i < s.nrow; ++i)
        if (!in(header[i], 0, s.nrow) && !in(header[i], s.first_col, s.nseq)) return false;
    }
    if (!holds(t[ARR_WORK_LOWER], 2 * s.positions) || !holds(t[ARR_WORK_UPPER], 2 * s.positions)) return false;
    return true;
  }

  // Column p's quadratic entries: lower_start[p]..lower_start[p+1]-1 (and the
  // same of upper_start) of index and values, each index a column.
  bool quadratic_fits(void* const* t, const TableShape& s) const {
    const bool any = t[ARR_QUAD_UPPER_START] != nullptr || t[ARR_QUAD_LOWER_START] != nullptr ||
                     t[ARR_QUAD_INDEX] != nullptr || t[ARR_QUAD_VALUES] != nullptr;
    if (!any) return s.nqelem == 0;
    if (!holds(t[ARR_QUAD_UPPER_START], s.positions + 1) || !holds(t[ARR_QUAD_LOWER_START], s.positions + 1) ||
        t[ARR_QUAD_UPPER_START] == nullptr || t[ARR_QUAD_LOWER_START] == nullptr)
      return false;
    const int64_t room = std::min(words(t[ARR_QUAD_INDEX]), words(t[ARR_QUAD_VALUES]) / 2);
    const int32_t* index = ints(t[ARR_QUAD_INDEX]);
    const double* value = reals(t[ARR_QUAD_VALUES]);
    for (const int id : {ARR_QUAD_UPPER_START, ARR_QUAD_LOWER_START}) {
      const int32_t* start = ints(t[id]);
      for (int64_t p = s.first_col; p <= s.nseq; ++p) {
        if (start[p - 1] < 1 || start[p] < start[p - 1]) return false;
      }
      if (s.nseq < s.first_col) continue;
      const int64_t end = start[s.nseq];
      if (end - 1 > room) return false;
      for (int64_t e = start[s.first_col - 1]; e < end; ++e) {
        if (!in(index[e - 1], s.first_col, s.nseq) || !std::isfinite(value[e - 1])) return false;
      }
    }
    return true;
  }

  // The original problem behind a presolved one, in the saved table.
  bool original_table() const {
    const bool presolved = (flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
    bool saved_any = false;
    for (int id = 1; id <= kMaxArrayId; ++id) saved_any = saved_any || (b_.saved[id] != nullptr && b_.saved[id] != b_.current[id]);
    if (!presolved) return !saved_any || m_.of(presolve_state).original_current == 0;
    const OriginalProblem& o = m_.of(original_problem);
    if (m_.of(presolve_state).original_current != 0) return false;
    // In 64 bits: a file's words may be anywhere in their range.
    TableShape s;
    s.nrow = o.nrow;
    s.first_col = o.first_col;
    s.row_positions = s.first_col - 1;
    s.nseq = o.nseq;
    s.positions = s.nseq + std::max(0, o.spare_cols);
    s.nqelem = o.nqelem;
    if (o.spare_cols < 0 || o.spare_rows < 0) return false;
    // The original's element count is what its columns own: switching back
    // to it counts them again (the record's count is not kept up by every
    // edit). With its spare elements they fit its element arrays.
    const void* starts = b_.saved[ARR_COL_START];
    s.nelem = s.nseq >= s.first_col && holds(starts, s.nseq + 1) ? int64_t{ints(starts)[s.nseq]} - 1 : 0;
    if (!problem_table(b_.saved, s, false)) return false;
    const int64_t room = std::min(words(b_.saved[ARR_ELEM_ROW]), words(b_.saved[ARR_ELEM_VALUE]) / 2);
    return s.nelem + m_.of(presolve_state).orig_spare_elems_left <=
           std::max(room, std::min(words(b_.current[ARR_ELEM_ROW]), words(b_.current[ARR_ELEM_VALUE]) / 2));
  }

  // Every position, of the current problem and of an original behind it,
  // has its name in the table. The size of the name hash is what the
  // readers (the directives file among them) allocate their hash tables
  // by: a load sets it to the positions it made room for, and an add that
  // moves the positions to new room leaves it, so it is held only to the
  // names the table has room for.
  bool names_fit() const {
    const int64_t per_name = int64_t{attribute(ATTR_NAME_WORDS)} * 2;
    const int64_t positions = std::max(current_shape_.positions, original_positions());
    const void* table = b_.current[ARR_NAME_TABLE];
    return table != nullptr && holds(table, per_name * positions) &&
           in(m_.of(name_hash_size), 0, words(table) / per_name);
  }

  int64_t original_positions() const {
    if ((flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0) return 0;
    return int64_t{m_.of(original_problem).nseq} + std::max(0, m_.of(original_problem).spare_cols);
  }

  // The entities and sets of a table, with its counts and the columns its
  // entities may name.
  struct EntityShape {
    int64_t nglent = 0;
    int64_t nsets = 0;
    int64_t nsosm = 0;
    int64_t first_col = 1;
    int64_t nseq = 0;
  };

  // The current problem's entities and sets and, behind a presolved one, the
  // original's, which the search takes back when it leaves the presolved
  // form: an array presolve did not copy is the current one. A presolve of
  // the LP alone copies the entity arrays as they are, so that the current
  // ones keep the original's column numbers, while an entity given to the
  // presolved form (KLCHGCOLTYPE) has its numbers.
  bool entities_and_sets_fit() const {
    const EntityShape current{attribute(ATTR_NGLENT), attribute(ATTR_NSETS), attribute(ATTR_NSOSM),
                              current_shape_.first_col, current_shape_.nseq};
    if ((flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0)
      return entities_fit(b_.current, current) && sets_fit(b_.current, current);
    const OriginalProblem& o = m_.of(original_problem);
    const EntityShape original{o.presolve_nglent, o.presolve_nsets, o.presolve_nsosm, o.first_col, o.nseq};
    if (original.nglent < 0 || original.nsets < 0 || original.nsosm < 0 || original.nsets > original.nglent)
      return false;
    void* table[kMaxArrayId + 1] = {};
    for (int id = 0; id <= kMaxArrayId; ++id) table[id] = b_.saved[id] != nullptr ? b_.saved[id] : b_.current[id];
    if (!entities_fit(table, original) || !sets_fit(table, original)) return false;
    if ((flags() & PF_PRESOLVED_GLOBAL) != 0) return entities_fit(b_.current, current) && sets_fit(b_.current, current);
    // The entity arrays presolve copied: only compared and handed back to
    // the original form, never indexed by, so their columns need only be
    // columns of either form.
    if (b_.saved[ARR_ENTITY_COLUMN] != nullptr && b_.saved[ARR_ENTITY_COLUMN] != b_.current[ARR_ENTITY_COLUMN]) {
      const EntityShape either{current.nglent, current.nsets, current.nsosm,
                               std::min(current.first_col, original.first_col),
                               std::max(current.nseq, original.nseq)};
      return entities_fit(b_.current, either, false) && sets_fit(b_.current, either);
    }
    // Entities given to the presolved form: the queries read them with it.
    return entities_fit(b_.current, current) && sets_fit(b_.current, current);
  }

  // Each entity is a column entity on a column or a set entity naming its
  // set, in any order: the loaders put the sets first, the MPS reader the
  // entities of the BOUNDS section.
  bool entities_fit(void* const* t, const EntityShape& s, bool search_form = true) const {
    const int64_t n = s.nglent;
    if (n == 0) return true;
    for (const int id : {ARR_ENTITY_TYPE, ARR_ENTITY_COLUMN, ARR_DIRECTIVE_WORD, ARR_ENTITY_ROOT_UPPER,
                         ARR_ENTITY_ROOT_LOWER, ARR_PSEUDO_COST_DOWN, ARR_PSEUDO_COST_UP}) {
      if (t[id] == nullptr || !holds(t[id], n)) return false;
    }
    if (!holds(t[ARR_SEMICONT_LIMIT], 2 * n) || !holds(t[ARR_SEMICONT_UPPER], 2 * n)) return false;
    const int64_t sets = s.nsets;
    const int32_t* type = ints(t[ARR_ENTITY_TYPE]);
    const int32_t* column = ints(t[ARR_ENTITY_COLUMN]);
    for (int64_t e = 0; e < n; ++e) {
      const int32_t code = type[e] & ENT_TYPE_MASK;
      const bool set = code == ENT_SET1 || code == ENT_SET2;
      if (set && !in(column[e], 1, sets)) return false;
      if (!set && (!in(code, ENT_INTEGER, ENT_PARTIAL_INTEGER) || !in(column[e], s.first_col, s.nseq))) return false;
    }
    // The search files a semi-continuous entity's number where a column's
    // variable-bound partner goes, and tells the two apart by the column's
    // mark: an entity whose column lacks the mark would be read as a row.
    if (search_form && (t[ARR_POS_STATUS] == nullptr || !holds(t[ARR_POS_STATUS], s.nseq))) return false;
    const int32_t* status = ints(t[ARR_POS_STATUS]);
    for (int64_t e = 0; e < n && search_form; ++e)
      if ((type[e] & ENT_TYPE_MASK) == ENT_SEMICONTINUOUS && (status[column[e] - 1] & PS_SEMICONTINUOUS) == 0)
        return false;
    for (const int id : {ARR_VUB_REF, ARR_VLB_REF}) {
      if (t[id] == nullptr) continue;
      if (!holds(t[id], s.nseq)) return false;
      // A reference is a row, a column or a semi-continuous entity; the
      // presolve of entities also marks, by a negative column, the binary
      // whose zero holds this column at its lower limit.
      const int32_t* ref = ints(t[id]);
      for (int64_t p = 0; p < s.nseq; ++p)
        if (!in(ref[p], 0, s.nseq) && !in(-int64_t{ref[p]}, s.first_col, s.nseq)) return false;
    }
    return true;
  }

  // Set k's members are set_start[k]+1 .. set_start[k+1] of the member arrays.
  bool sets_fit(void* const* t, const EntityShape& s) const {
    const int64_t sets = s.nsets, members = s.nsosm;
    if (sets == 0) return true;
    if (t[ARR_SET_START] == nullptr || !holds(t[ARR_SET_START], sets + 1) || t[ARR_SET_MEMBER_COLUMN] == nullptr ||
        !holds(t[ARR_SET_MEMBER_COLUMN], members) || t[ARR_SET_MEMBER_REF] == nullptr ||
        !holds(t[ARR_SET_MEMBER_REF], 2 * members) || !holds(t[ARR_SET_MEMBER_UPPER], 2 * members) ||
        !holds(t[ARR_SET_WORD], sets) || !holds(t[ARR_SET_NAME], 2 * sets))
      return false;
    const int32_t* start = ints(t[ARR_SET_START]);
    if (start[0] != 0 || start[sets] != members) return false;
    for (int64_t k = 0; k < sets; ++k)
      if (start[k + 1] < start[k]) return false;
    const int32_t* column = ints(t[ARR_SET_MEMBER_COLUMN]);
    const double* ref = reals(t[ARR_SET_MEMBER_REF]);
    for (int64_t m = 0; m < members; ++m)
      if (!in(column[m], s.first_col, s.nseq) || !std::isfinite(ref[m])) return false;
    return true;
  }

  // The record stacks' tops within their arrays; the position map from the
  // original's positions to the presolved problem's.
  bool presolve_fits() const {
    if (m_.of(presolve_int_top) < 0 || m_.of(presolve_real_top) < 0) return false;
    if (!holds(b_.current[ARR_PRESOLVE_INTS], m_.of(presolve_int_top)) ||
        !holds(b_.current[ARR_PRESOLVE_REALS], 2 * int64_t{m_.of(presolve_real_top)}))
      return false;
    if ((m_.of(presolve_int_top) > 0 && b_.current[ARR_PRESOLVE_INTS] == nullptr) ||
        (m_.of(presolve_real_top) > 0 && b_.current[ARR_PRESOLVE_REALS] == nullptr))
      return false;
    if ((flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0) return true;
    // Presolved position -> original position, 0 for none.
    const int64_t n = current_shape_.nseq;
    if (!holds(b_.current[ARR_POSITION_MAP], n)) return false;
    const int32_t* map = ints(b_.current[ARR_POSITION_MAP]);
    for (int64_t p = 0; p < n; ++p)
      if (!in(map[p], 0, m_.of(original_problem).nseq)) return false;
    const OriginalProblem& o = m_.of(original_problem);
    return PresolveRecordWalk(ints(b_.current[ARR_PRESOLVE_INTS]), m_.of(presolve_int_top),
                              reals(b_.current[ARR_PRESOLVE_REALS]), m_.of(presolve_real_top), o.nrow, o.first_col, o.nseq)
        .sound();
  }

  // The typed entries of the current problem and, behind a presolved one,
  // of the original. A position field names a row or column (0: none); an
  // entry that writes a coefficient writes it at a row of a column, and the
  // step-box entry sets its column's bounds. No NaN enters the matrix.
  bool typed_entries_fit() const {
    const bool presolved = (flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
    const void* current = b_.current[ARR_RECURSE_ENTRY];
    const void* original = b_.saved[ARR_RECURSE_ENTRY];
    if (!entries_sound(current, m_.of(recurse_entry_count), presolved)) return false;
    if (!presolved || original == nullptr || original == current) return true;
    return entries_sound(original, m_.of(presolve_state).orig_typed_entries, presolved);
  }
  bool entries_sound(const void* block, int64_t n, bool presolved) const {
    if (n < 0) return false;
    if (n == 0) return true;
    if (block == nullptr || !holds(block, n * int64_t{sizeof(RecurseEntry) / 4})) return false;
    const int64_t last = std::max(current_shape_.nseq, original_positions());
    const int64_t rows = std::max<int64_t>(current_shape_.nrow, presolved ? m_.of(original_problem).nrow : 0);
    const int64_t first_col =
        std::min<int64_t>(current_shape_.first_col, presolved ? m_.of(original_problem).first_col : INT64_MAX);
    const auto* entry = static_cast<const RecurseEntry*>(block);
    for (int64_t k = 0; k < n; ++k) {
      const RecurseEntry& r = entry[k];
      if (!in(r.kind, RK_DV, RK_SB) || !in(r.column, 0, last) || !in(r.row, 0, std::max<int64_t>(last, n)) ||
          std::isnan(r.base) || std::isnan(r.current))
        return false;
      bool sound = true;
      switch (r.kind) {
        case RK_DV:
        case RK_MU:
          sound = in(r.b, 0, last);
          [[fallthrough]];
        case RK_CL:
        case RK_BX:
          sound = sound && in(r.a, 0, last) && (r.column == 0 || (r.column >= first_col && in(r.row, 1, rows))) &&
                  (r.kind != RK_BX || r.column > 0);
          break;
        case RK_SB:
          sound = r.column > 0 && in(r.a, 0, last);
          break;
        default:
          break;
      }
      if (!sound) return false;
    }
    return true;
  }

  // The node table and its arrays, the set windows, the node image and the
  // node and cut files. A search that has started reads all of them when it
  // goes on; its end (KLINIGLOBAL, or an LP that gives the search up)
  // unpacks the last node from the node file when there is one. Otherwise
  // nothing reads them before the next search's start allocates them
  // afresh, so they are checked only in those states, against the counts of
  // the problem that would unpack them.
  bool search_fits() const {
    const ActiveNodeTable& a = m_.of(active_table);
    const SearchRecord& r = m_.of(search_record);
    const bool arrays = b_.current[ARR_NODE_DEPTH] != nullptr;
    for (const int id : {ARR_NODE_ID, ARR_NODE_CUT_LIST, ARR_NODE_BOUND, ARR_NODE_ESTIMATE})
      if ((b_.current[id] != nullptr) != arrays) return false;
    // The table's entries 1..slots, as its arrays hold them; KLDELNODE
    // reads the first active_count of them whenever the table is there.
    const int64_t slots =
        arrays ? std::min({words(b_.current[ARR_NODE_DEPTH]), words(b_.current[ARR_NODE_ID]),
                           words(b_.current[ARR_NODE_CUT_LIST]), words(b_.current[ARR_NODE_BOUND]) / 2,
                           words(b_.current[ARR_NODE_ESTIMATE]) / 2})
               : 0;
    if (arrays && (!in(a.current_slot, 0, slots - 1) || !in(a.free_head, 0, slots) || !in(a.active_count, 0, slots - 1)))
      return false;
    if (r.node_record_bytes < 0 || r.node_record_bytes % 8 != 0 || r.binary_count < 0 || r.binary_entity_count < 0)
      return false;
    // The files are read record by record at these lengths.
    if (files_[0].record_bytes != 0 && files_[0].record_bytes != static_cast<uint64_t>(r.node_record_bytes))
      return false;
    if (files_[1].record_bytes != 0 && files_[1].record_bytes != 4) return false;
    const bool started = m_.of(global_search_started) != 0;
    if (!started && files_[0].records.empty()) return true;
    // A search that has started files its root in the table.
    if (started && !arrays) return false;
    if (!set_windows_fit()) return false;
    if (!in(m_.of(root_cut_count), 0, int64_t{attribute(ATTR_CUT_ROW_COUNT)} + attribute(ATTR_NROW))) return false;
    const int64_t lists = static_cast<int64_t>(files_[1].records.size() / 4);
    if (!header_sound(m_.of(node_header), lists) || !header_sound(m_.of(kept_node_header), lists)) return false;
    // A node is unpacked from the image once the node file's record has been
    // read into it, and the read first makes the image hold what unpacking
    // reads for the counts of the day: a record packed before rows or
    // columns were added to the stopped search's problem is shorter, and
    // safe. Its header names the cut lists of the cut file.
    for (size_t at = 0; at + static_cast<size_t>(r.node_record_bytes) <= files_[0].records.size();
         at += static_cast<size_t>(r.node_record_bytes)) {
      if (!record_header_sound(files_[0].records.data() + at, lists)) return false;
    }
    if (!in(m_.of(node_cut_list_state).cut_file_next, 1, lists + 1) ||
        !in(m_.of(node_cut_list_state).current_cut_list, -1, lists))
      return false;
    if (b_.current[ARR_NODE_IMAGE] != nullptr) {
      const auto* image = static_cast<const uint8_t*>(b_.current[ARR_NODE_IMAGE]);
      const int64_t stride = words(b_.current[ARR_NODE_IMAGE]) * 4 / 2 / 8 * 8;
      if (stride < kNodeHeaderBytes || !record_header_sound(image, lists) || !record_header_sound(image + stride, lists))
        return false;
    }
    if (!started) return true;
    // Going on, the search takes the table to hold MXANOD entries and grows
    // it from there.
    const int64_t capacity = int64_t{control(ic::MXANOD)} + 1;
    if (capacity > slots || !in(a.free_head, 0, capacity) || !free_slots_chain(capacity)) return false;
    const int32_t* id = ints(b_.current[ARR_NODE_ID]);
    const int32_t* list = ints(b_.current[ARR_NODE_CUT_LIST]);
    const int64_t nodes = files_[0].record_bytes == 0 ? 0 : static_cast<int64_t>(files_[0].records.size() / files_[0].record_bytes);
    const double* bound = reals(b_.current[ARR_NODE_BOUND]);
    const double* estimate = reals(b_.current[ARR_NODE_ESTIMATE]);
    for (int64_t k = 1; k <= a.active_count; ++k) {
      if (id[k - 1] != 0 && (k > nodes || std::isnan(bound[k - 1]) || std::isnan(estimate[k - 1]))) return false;
      if (!in(list[k - 1], 0, lists)) return false;
    }
    return true;
  }

  // Unpacking a node writes the window of every set entity e at entries
  // 2e - 1 and 2e of the set windows.
  bool set_windows_fit() const {
    const int32_t* type = ints(b_.current[ARR_ENTITY_TYPE]);
    int64_t last_set = 0;
    for (int64_t e = 1; e <= attribute(ATTR_NGLENT); ++e) {
      const int32_t kind = type[e - 1] & ENT_TYPE_MASK;
      if (kind == ENT_SET1 || kind == ENT_SET2) last_set = e;
    }
    return last_set == 0 || (b_.current[ARR_SET_WINDOW] != nullptr && holds(b_.current[ARR_SET_WINDOW], 4 * last_set));
  }

  // The free slots of the node table are chained through their estimate
  // entries from free_head; slots (MXANOD + 1) ends the chain and makes the
  // table grow. Every link is a slot, and the chain ends.
  bool free_slots_chain(int64_t slots) const {
    const double* estimate = reals(b_.current[ARR_NODE_ESTIMATE]);
    const int32_t* id = ints(b_.current[ARR_NODE_ID]);
    std::vector<bool> seen(static_cast<size_t>(slots) + 1, false);
    int64_t slot = m_.of(active_table).free_head;
    while (slot != slots) {
      if (!in(slot, 1, slots - 1) || seen[static_cast<size_t>(slot)] || id[slot - 1] != 0) return false;
      seen[static_cast<size_t>(slot)] = true;
      const double next = estimate[slot - 1];
      if (!(next >= 1.0 && next <= static_cast<double>(slots)) || next != std::floor(next)) return false;
      slot = static_cast<int64_t>(next);
    }
    return true;
  }

  // A node names an entity (or a user object above them), never a negative
  // one, and cut lists of the cut file.
  bool header_sound(const NodeHeader& h, int64_t lists) const {
    return h.branch_entity >= 0 && h.depth >= 0 && h.fractional_count >= 0 && h.node_number >= 0 &&
           in(h.first_cut_list, 0, lists) && in(h.second_cut_list, 0, lists);
  }
  bool record_header_sound(const uint8_t* record, int64_t lists) const {
    const auto field = [&](int at) {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(record[at + k]) << (8 * k);
      return static_cast<int32_t>(v);
    };
    NodeHeader h;
    h.branch_entity = field(12);
    h.fractional_count = field(16);
    h.depth = field(24);
    h.first_cut_list = field(28);
    h.second_cut_list = field(32);
    h.node_number = field(8);
    return header_sound(h, lists);
  }
  // Records 1..MXCPOL of six words, elements 1..MXCPEL.
  bool cut_pool_fits() const {
    const SearchRecord& r = m_.of(search_record);
    const int64_t records = control(ic::MXCPOL), elements = control(ic::MXCPEL);
    // Every count below names records of the pool: without one they are 0.
    if (b_.current[ARR_CUT_RECORD] == nullptr)
      return r.stored_cut_count == 0 && r.pool_elements_used == 0 && r.saved_bound_count == 0 &&
             r.branch_bound_count == 0;
    if (records < 0 || elements < 0 || !holds(b_.current[ARR_CUT_RECORD], kCutRecordWords * records) ||
        !holds(b_.current[ARR_CUT_RHS], 2 * records) || !holds(b_.current[ARR_CUT_ELEM_COLUMN], elements) ||
        !holds(b_.current[ARR_CUT_ELEM_VALUE], 2 * elements))
      return false;
    if (!in(r.stored_cut_count, 0, records) || !in(r.pool_elements_used, 0, elements) ||
        !in(r.saved_bound_count, 0, records) ||
        !in(r.branch_bound_count, 0, records))
      return false;
    const int32_t* record = ints(b_.current[ARR_CUT_RECORD]);
    const int32_t* column = ints(b_.current[ARR_CUT_ELEM_COLUMN]);
    // Free records chain through their flags field from pool_free_head (0 or
    // MXCPOL + 1 ends the chain), at least as many as the counts leave room
    // for: a record is taken from the head whenever they do.
    if (!in(r.pool_free_head, 0, records + 1)) return false;
    std::vector<bool> seen(static_cast<size_t>(records) + 1, false);
    int64_t free_records = 0;
    for (int64_t k = r.pool_free_head; k != 0 && k != records + 1;
         k = record[(k - 1) * kCutRecordWords + CUT_FIELD_FLAGS - 1]) {
      if (!in(k, 1, records) || seen[static_cast<size_t>(k)]) return false;
      seen[static_cast<size_t>(k)] = true;
      ++free_records;
    }
    if (free_records < records - r.stored_cut_count - r.saved_bound_count) return false;
    const int64_t cut_rows = attribute(ATTR_CUT_ROW_COUNT);
    if (cut_rows > 0 && (b_.current[ARR_CUT_ROW_LIST] == nullptr || !holds(b_.current[ARR_CUT_ROW_LIST], cut_rows)))
      return false;
    const int64_t last = std::max(current_shape_.nseq, original_positions());
    for (int64_t k = 0; k < records; ++k) {
      const int32_t* f = record + k * kCutRecordWords;
      const int64_t first = f[CUT_FIELD_FIRST - 1], length = f[CUT_FIELD_LENGTH - 1];
      // A bound record names its column where a cut names its elements.
      if (first >= 0 && (f[CUT_FIELD_FLAGS - 1] & kBoundRecordFlags) != 0) {
        if (first != 0 || !in(length, 1, last)) return false;
        continue;
      }
      if (length == 0) continue;
      if (length < 0 || first < 1 || first - 1 + length > r.pool_elements_used) return false;
    }
    // The bounds saved at the top of the table, which each node puts back
    // on their columns, are bound records.
    for (int64_t k = records - r.saved_bound_count; k < records; ++k) {
      const int32_t* f = record + k * kCutRecordWords;
      if (f[CUT_FIELD_FIRST - 1] != 0 || (f[CUT_FIELD_FLAGS - 1] & kBoundRecordFlags) == 0) return false;
    }
    // A branch's bound records are listed down from entry nseq of the
    // cut-row list; each is a record in use.
    if (r.branch_bound_count > 0) {
      const int64_t nseq_ = current_shape_.nseq;
      if (!holds(b_.current[ARR_CUT_ROW_LIST], nseq_) || r.branch_bound_count >= nseq_) return false;
      const int32_t* list = ints(b_.current[ARR_CUT_ROW_LIST]);
      for (int64_t k = 0; k < r.branch_bound_count; ++k) {
        const int64_t at = list[nseq_ - k - 1];
        if (!in(at, 1, records) || record[(at - 1) * kCutRecordWords + CUT_FIELD_FIRST - 1] < 0) return false;
      }
    }
    for (int64_t e = 0; e < r.pool_elements_used; ++e)
      if (!in(column[e], 0, std::max(current_shape_.nseq, original_positions()))) return false;
    return true;
  }
};

}  // namespace

bool save_file_contents_sound(StateImage& image, const SavedArrays& arrays, const SearchFileImage (&files)[2]) {
  return ContentCheck(image, arrays, files).passes();
}

}  // namespace kl
