#include "api/session/save_file_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "factor/basis.h"
#include "factor/simplex_state.h"
#include "global/driver_state.h"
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

// The text of a rule that refuses a file: its parts, numbers as the stream
// writes them.
template <typename... Parts>
std::string rule_text(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return text.str();
}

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
// Counts the bytes the fields take in the file, so that the refusal can say
// where the first NaN lies.
struct NanFinder : FieldVisitor {
  bool found = false;
  uint64_t offset = 0;  // payload offset of the first NaN, once found
  void field(char&) override { step(1); }
  void field(int32_t&) override { step(4); }
  void field(int64_t&) override { step(8); }
  void field(double& v) override {
    if (!found && std::isnan(v)) {
      found = true;
      return;
    }
    step(8);
  }

 private:
  void step(uint64_t bytes) {
    if (!found) offset += bytes;
  }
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
    if (ok_ && real_top_ != 0) {
      refusal_ = rule_text("presolve records end with ", real_top_, " reals left on their stack");
      ok_ = false;
    }
    return ok_;
  }
  // What made sound() false.
  const std::string& refusal() const { return refusal_; }

 private:
  // The first fault found ends the walk; it is named with the record it
  // lies in (its kind and the int stack word that holds the kind).
  void fail(const std::string& what) {
    if (!ok_) return;
    ok_ = false;
    refusal_ = rule_text("presolve record of kind ", kind_, " at int stack word ", record_word_, ": ", what);
  }
  int64_t next_int() {
    if (int_top_ < 1) {
      fail("the int stack runs out");
      return 0;
    }
    return ints_[--int_top_];
  }
  void take_reals(int64_t n) {
    if (n < 0 || n > real_top_) {
      fail(rule_text(n, " reals asked of the ", real_top_, " left"));
      return;
    }
    for (int64_t k = 0; k < n && ok_; ++k) {
      if (!std::isfinite(reals_[--real_top_]))
        fail(rule_text(reals_[real_top_], " at real stack word ", real_top_ + 1));
    }
  }
  // The field's magnitude; the sign is a flag of the record.
  static int64_t magnitude(int64_t field) { return field < 0 ? -field : field; }
  static bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
  void row(int64_t field) {
    if (ok_ && !in_range(magnitude(field), 1, rows_)) fail(rule_text("row ", field, " outside 1..", rows_));
  }
  void column(int64_t field) {
    if (ok_ && !in_range(magnitude(field), first_col_, last_col_))
      fail(rule_text("column ", field, " outside ", first_col_, "..", last_col_));
  }
  // A row field that may also be 0 (no row).
  void row_or_none(int64_t field) {
    if (field != 0) row(field);
  }
  // A code or flag field; its sign may be a flag too.
  int64_t code(int64_t most) {
    const int64_t field = next_int();
    if (ok_ && magnitude(field) > most) fail(rule_text("code ", field, " beyond ", most));
    return field;
  }
  // A switch field of the values lo..hi.
  int64_t choice(int64_t lo, int64_t hi) {
    const int64_t field = next_int();
    if (ok_ && !in_range(field, lo, hi)) fail(rule_text("switch ", field, " outside ", lo, "..", hi));
    return field;
  }
  int64_t count() {
    const int64_t n = next_int();
    if (ok_ && (n < 0 || n > int_top_)) fail(rule_text("count ", n, " beyond the ", int_top_, " ints left"));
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
    record_word_ = int_top_;
    kind_ = next_int();
    switch (kind_) {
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
        choice(0, 3);
        column(next_int());
        const int64_t r = next_int();
        row(r);
        take_reals(3);
        list(Kind::kRow, nq);
        list(Kind::kColumn, nr);
        // The further column p is the first pair of row r's list.
        if (r < 0) {
          if (ok_ && nr <= 0) fail("a further column without the row's list");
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
        choice(0, 1);
        row_or_none(next_int());
        row_or_none(next_int());
        row(next_int());
        row(next_int());
        take_reals(1);
        break;
      }
      case REC_DUPLICATE_COLUMN: {
        const int64_t d = choice(0, 1);
        const int64_t w = choice(0, 1);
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
        fail("no such kind");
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
  int64_t kind_ = 0;         // of the record being read
  int64_t record_word_ = 0;  // the int stack word (from 1) of its kind
  std::string refusal_;
};

class ContentCheck {
 public:
  ContentCheck(StateImage& m, const SavedArrays& b, const SearchFileImage (&files)[2])
      : m_(m), b_(b), files_(files) {}

  bool passes() {
    return records_are_numbers() && controls_in_range() && counts_agree() &&
           problem_table(b_.current, current_shape_, true) && original_table() && names_fit() &&
           entities_and_sets_fit() && presolve_fits() && typed_entries_fit() && search_fits() && cut_pool_fits();
  }
  // The rule the file broke, once passes() is false.
  const std::string& refusal() const { return refusal_; }

 private:
  // Not changed; the field visitors take their records as they come.
  StateImage& m_;
  const SavedArrays& b_;
  const SearchFileImage (&files_)[2];
  TableShape current_shape_;
  std::string refusal_;

  // Every check that fails returns refuse(its rule): the first one names
  // the refusal.
  bool refuse(const std::string& rule) {
    if (refusal_.empty()) refusal_ = rule;
    return false;
  }

  int32_t attribute(int32_t n) const { return m_.of(integer_attributes)[n - 1000]; }
  int32_t control(int n) const { return m_.of(integer_controls)[n]; }
  int32_t flags() const { return attribute(ATTR_PROBLEM_FLAGS); }

  static int64_t words(const void* block) { return block == nullptr ? 0 : block_words(block); }
  // A block of at least n words (n <= 0: the block may be missing).
  static bool holds(const void* block, int64_t n) { return n <= 0 || words(block) >= n; }
  static const int32_t* ints(const void* block) { return static_cast<const int32_t*>(block); }
  static const double* reals(const void* block) { return static_cast<const double*>(block); }
  static bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

  // Array id of table t holds at least n words; what refuses it names the
  // array, the table and the words found.
  bool array_holds(void* const* t, int id, int64_t n, const char* table) {
    if (holds(t[id], n)) return true;
    return refuse(rule_text("array ", id, " of the ", table, " holds ", words(t[id]), " words, ", n, " needed"));
  }
  // The same of an array that must be there.
  bool array_present(void* const* t, int id, int64_t n, const char* table) {
    if (t[id] == nullptr) return refuse(rule_text("array ", id, " of the ", table, " is missing"));
    return array_holds(t, id, n, table);
  }
  // A count or index of a scalar record within lo..hi.
  bool word_in(const char* what, int64_t v, int64_t lo, int64_t hi) {
    if (in(v, lo, hi)) return true;
    return refuse(rule_text(what, " ", v, " outside ", lo, "..", hi));
  }
  // A count of a scalar record that may not be negative.
  bool not_negative(const char* what, int64_t v) {
    if (v >= 0) return true;
    return refuse(rule_text(what, " ", v, " below 0"));
  }

  // An objective coefficient the library can hold: the loaders and edits
  // take costs and quadratic entries below the infinite value 1e20 in
  // magnitude, and scaling multiplies each by the factors of its columns
  // (one for a cost, two for a quadratic entry), at most 2^64 each. Beyond
  // that, a cost such as 1e300 overflows in the first sum it enters, and
  // the run leaves NaNs behind that the next save carries.
  static bool cost_held(double v, int factors) {
    double most = kInfinity;
    for (int k = 0; k < factors; ++k) most *= scale_powers[scale_powers.size() - 1];
    return std::fabs(v) <= most;
  }
  // Every one of the first n reals of array id finite, where the array is
  // there: a NaN or an infinity that the restore lets in reaches the next
  // run, which ends with a NaN objective (an infinite right-hand side or
  // bound: status 6 or 2 with it), and the next save is refused. The
  // library holds no infinity in these arrays: an infinite bound is stored
  // as the finite 1e20 whatever the caller hands over.
  bool reals_are_finite(void* const* t, int id, int64_t n, const char* table) {
    if (t[id] == nullptr || n <= 0) return true;
    const int64_t held = std::min(n, words(t[id]) / 2);
    const double* v = reals(t[id]);
    for (int64_t k = 0; k < held; ++k)
      if (!std::isfinite(v[k]))
        return refuse(rule_text("entry ", k + 1, " of array ", id, " of the ", table, " is ", v[k]));
    return true;
  }
  // The same of an array of single-precision reals.
  bool floats_are_numbers(void* const* t, int id, int64_t n, const char* table) {
    if (t[id] == nullptr || n <= 0) return true;
    const int64_t held = std::min(n, words(t[id]));
    const float* v = static_cast<const float*>(t[id]);
    for (int64_t k = 0; k < held; ++k)
      if (std::isnan(v[k])) return refuse(rule_text("entry ", k + 1, " of array ", id, " of the ", table, " is NaN"));
    return true;
  }

  bool records_are_numbers() {
    NanFinder finder;
    m_.walk(finder);
    if (!finder.found) return true;
    return refuse(rule_text("a scalar record holds a NaN at payload byte ", finder.offset));
  }

  // Every control as its setter would take it: the loops and allocations
  // sized by controls rely on their ranges.
  bool controls_in_range() {
    std::string allowed;
    for (int n = 1; n <= kIntControlCount; ++n) {
      const int32_t v = m_.of(integer_controls)[n];
      if (check_int_control_value(n, v, allowed) != 0)
        return refuse(rule_text("integer control ", n, " ", control_label(kIntControlInfo[n].name), "= ", v,
                                ", allowed ", allowed));
    }
    for (int n = 1; n <= kDoubleControlCount; ++n) {
      const double v = m_.of(double_controls)[n];
      if (check_double_control_value(n, v, allowed) != 0)
        return refuse(rule_text("double control ", n, " ", control_label(kDoubleControlInfo[n].name), "= ", v,
                                ", allowed ", allowed));
    }
    // A set flag counts the settings (the exports store 1, NAME=value adds
    // 1), so that the next NAME=value can still count; a control the
    // library locks keeps its own flag. A file may not lock one: it could
    // not be set again.
    const auto flags_sound = [this](const char* kind, const int32_t* file, const int32_t* live, int count) {
      for (int n = 1; n <= count; ++n) {
        if (live[n] < 0 ? file[n] != live[n] : (file[n] < 0 || file[n] == INT32_MAX))
          return refuse(rule_text("set flag ", file[n], " of ", kind, " control ", n));
      }
      return true;
    };
    return flags_sound("integer", m_.of(integer_set_flags), integer_set_flags, kIntControlCount) &&
           flags_sound("double", m_.of(double_set_flags), double_set_flags, kDoubleControlCount) &&
           flags_sound("character", m_.of(character_set_flags), character_set_flags, kCharControlCount);
  }
  // A control's name and a blank, or nothing for one without a name.
  static std::string control_label(const char* name) {
    return name == nullptr || *name == '\0' ? std::string() : std::string(name) + " ";
  }

  bool counts_agree() {
    const int64_t nrow_ = attribute(ATTR_NROW), nseq_ = attribute(ATTR_NSEQ);
    const int64_t spare_rows = attribute(ATTR_SPARE_ROWS_LEFT), spare_cols = attribute(ATTR_SPARE_COLS_LEFT);
    const int64_t first = m_.of(store).first_col;
    if (!word_in("problem state", m_.of(problem_state), PROBLEM_LOADED, PROBLEM_CUT_OFF)) return false;
    // The status words the library sets: the search and the exports branch
    // on them, and the status line names them by value.
    if (!word_in("LP status", attribute(ATTR_LP_STATUS), LP_NO_PROBLEM, LP_CUT_OFF) ||
        !word_in("global status", attribute(ATTR_GLOBAL_STATUS), -1, MIP_FINISHED_WITH_SOLUTION))
      return false;
    // The objective's exponent byte indexes the table of scale powers both ways.
    if (!word_in("objective scale exponent", m_.of(objective_scale_exponent), 0, 128)) return false;
    // The next repair writes its lists from the count on.
    if (!not_negative("repair count", m_.of(repair_record).repair_count)) return false;
    // The big-M mode is a switch: phase 1 with the costs or without them.
    if (!word_in("big-M mode", m_.of(bigm_mode), 0, 1)) return false;
    if (!not_negative("row count", nrow_) || !not_negative("spare rows", spare_rows) ||
        !not_negative("spare columns", spare_cols) ||
        !not_negative("spare elements", attribute(ATTR_SPARE_ELEMS_LEFT)))
      return false;
    if (!not_negative("element count", attribute(ATTR_NELEM)) ||
        !not_negative("quadratic element count", attribute(ATTR_NQELEM)) ||
        !not_negative("entity count", attribute(ATTR_NGLENT)) || !not_negative("set count", attribute(ATTR_NSETS)) ||
        !not_negative("set member count", attribute(ATTR_NSOSM)) ||
        !not_negative("spare entities", attribute(ATTR_SPARE_ENTITIES_LEFT)))
      return false;
    if (first != nrow_ + spare_rows + 1)
      return refuse(rule_text("first column ", first, " is not rows ", nrow_, " + spare rows ", spare_rows, " + 1"));
    if (nseq_ < first - 1) return refuse(rule_text("last position ", nseq_, " before the first column ", first));
    if (attribute(ATTR_NSETS) > attribute(ATTR_NGLENT))
      return refuse(rule_text(attribute(ATTR_NSETS), " sets among ", attribute(ATTR_NGLENT), " entities"));
    if (!word_in("cut row count", attribute(ATTR_CUT_ROW_COUNT), 0, nrow_)) return false;
    if (!word_in("objective row", m_.of(store).objective_row, -2, nrow_)) return false;
    if (m_.of(store).objective_row == 0) return refuse("objective row 0");
    if (!not_negative("element space", m_.of(store).elem_space)) return false;
    if (!word_in("name words", attribute(ATTR_NAME_WORDS), 1, 64)) return false;
    current_shape_ = {.nrow = nrow_,
                      .row_positions = first - 1,
                      .first_col = first,
                      .nseq = nseq_,
                      .positions = nseq_ + spare_cols,
                      .nelem = attribute(ATTR_NELEM),
                      .nqelem = attribute(ATTR_NQELEM)};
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
    if (!not_negative("original rows", o.nrow) || !not_negative("original spare rows", o.spare_rows) ||
        !not_negative("original last position", o.nseq) || !not_negative("original spare columns", o.spare_cols) ||
        !not_negative("original elements", o.nelem) || !not_negative("original quadratic elements", o.nqelem) ||
        !not_negative("original spare elements", o.spare_elems) || !not_negative("original entities", o.nglent))
      return false;
    // Switching back to the original makes its objective row the store's.
    if (presolved && !word_in("original objective row", o.objective_row, -2, o.nrow)) return false;
    if (presolved && o.objective_row == 0) return refuse("original objective row 0");
    const int64_t row_room = std::max(words(originals[ARR_RHS]) / 2, current_shape_.row_positions);
    const int64_t position_room = std::max(words(originals[ARR_POS_STATUS]), current_shape_.positions);
    if (!word_in("original rows", o.nrow, 0, row_room) || !word_in("original spare rows", o.spare_rows, 0, row_room) ||
        !word_in("original last position", o.nseq, 0, position_room) ||
        !word_in("original spare columns", o.spare_cols, 0, position_room))
      return false;
    const int64_t room = std::min(words(b_.current[ARR_ELEM_ROW]), words(b_.current[ARR_ELEM_VALUE]) / 2);
    // The fill capacity is what the set-up took: its estimate for a matrix
    // of this size (four per element and a floor) or the caller's NEXTRA.
    // Beyond both the row copy would ask for memory no content of the file
    // calls for.
    const int64_t fill_limit = std::max<int64_t>(4 * room + 5000 + first, control(ic::NEXTRA));
    if (m_.of(store).elem_space > room)
      return refuse(rule_text("element space ", m_.of(store).elem_space, " beyond the ", room,
                              " elements its arrays hold"));
    if (!word_in("fill capacity", m_.of(fill_capacity), 0, fill_limit)) return false;
    // The spare elements are room the element arrays already have: presolve
    // and the cut rows size those arrays by them.
    if (attribute(ATTR_NELEM) + int64_t{attribute(ATTR_SPARE_ELEMS_LEFT)} > room)
      return refuse(rule_text(attribute(ATTR_NELEM), " elements and ", attribute(ATTR_SPARE_ELEMS_LEFT),
                              " spare beyond the ", room, " its arrays hold"));
    if (presolved) {
      const int64_t original_room =
          std::max(room, std::min(words(originals[ARR_ELEM_ROW]), words(originals[ARR_ELEM_VALUE]) / 2));
      if (!word_in("original spare elements", m_.of(presolve_state).orig_spare_elems_left, 0, original_room))
        return false;
      // Presolve's reserve is part of the element space; switching to the
      // original takes it off and puts it back. Beyond the space, the
      // original's row copy asked for absurd memory.
      if (!word_in("presolve's element reserve", m_.of(presolve_state).fill_reserve, 0, m_.of(store).elem_space))
        return false;
    }
    return true;
  }

  // Rows, columns, matrix, bounds and quadratic objective of one table.
  bool problem_table(void* const* t, const TableShape& s, bool current) {
    const char* table = current ? "current problem" : "original problem";
    if (s.nrow < 0 || s.row_positions < s.nrow || s.first_col != s.row_positions + 1 || s.nseq < s.row_positions ||
        s.positions < s.nseq || s.nelem < 0 || s.nqelem < 0)
      return refuse(rule_text("the ", table, "'s counts disagree: rows ", s.nrow, ", first column ", s.first_col,
                              ", last position ", s.nseq, ", positions ", s.positions, ", elements ", s.nelem,
                              ", quadratic elements ", s.nqelem));
    if (!array_holds(t, ARR_ROW_TYPE, s.row_positions, table)) return false;
    if (t[ARR_ROW_TYPE] == nullptr && s.nrow > 0) return array_present(t, ARR_ROW_TYPE, s.nrow, table);
    // A presolve that removes every row and column leaves the per-position
    // arrays empty, and an empty array is no block at all.
    if (!array_holds(t, ARR_POS_STATUS, s.positions, table) || !array_holds(t, ARR_COL_START, s.positions + 1, table) ||
        !array_holds(t, ARR_OBJECTIVE, 2 * s.positions, table) || !array_holds(t, ARR_LOWER, 2 * s.positions, table) ||
        !array_holds(t, ARR_UPPER, 2 * s.positions, table) || !array_holds(t, ARR_RHS, 2 * s.row_positions, table))
      return false;
    const int32_t* row_type = ints(t[ARR_ROW_TYPE]);
    for (int64_t i = 0; i < s.nrow; ++i) {
      const int32_t code = row_type[i] & ROW_TYPE_MASK;
      if (code != ROW_E && code != ROW_G && code != ROW_L && code != ROW_N)
        return refuse(rule_text("row ", i + 1, " of the ", table, " has type ", code));
    }
    // Columns first_col..nseq own the elements col_start[p] .. col_start[p+1]-1.
    const int32_t* start = ints(t[ARR_COL_START]);
    const int64_t element_room = std::min(words(t[ARR_ELEM_ROW]), words(t[ARR_ELEM_VALUE]) / 2);
    for (int64_t p = s.first_col; p <= s.nseq; ++p) {
      if (start[p - 1] < 1 || start[p] < start[p - 1])
        return refuse(rule_text("column ", p, " of the ", table, " starts at element ", start[p - 1],
                                " and the next at ", start[p]));
    }
    const int64_t end = s.nseq >= s.first_col ? start[s.nseq] : 1;
    if (end < 1 || end - 1 > element_room || s.nelem > element_room)
      return refuse(rule_text("the ", table, "'s columns end at element ", end - 1, " and count ", s.nelem,
                              ", its element arrays hold ", element_room));
    // The per-element work arrays (row lists, row copy) are sized by the
    // element count, which the row copy sets to the elements the columns
    // own: so no column may own an element beyond the count, and the first
    // column's elements start at 1.
    if (end - 1 > s.nelem)
      return refuse(rule_text("the ", table, "'s columns own ", end - 1, " elements, its count is ", s.nelem));
    if (s.nseq >= s.first_col && start[s.first_col - 1] != 1)
      return refuse(rule_text("the ", table, "'s first column starts at element ", start[s.first_col - 1]));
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
          if (!in(r, 1, s.nrow))
            return refuse(rule_text("element ", e, " of the ", table, " (column ", p, ") in row ", r, " outside 1..",
                                    s.nrow));
          if (!std::isfinite(value[e - 1]))
            return refuse(rule_text("element ", e, " of the ", table, " (column ", p, ") is ", value[e - 1]));
          if (met[static_cast<size_t>(r)] == p)
            return refuse(rule_text("column ", p, " of the ", table, " holds row ", r, " twice"));
          met[static_cast<size_t>(r)] = p;
        }
      }
    }
    // Each status word's exponent byte indexes the table of scale powers.
    const int32_t* status = ints(t[ARR_POS_STATUS]);
    for (int64_t p = 0; p < s.positions; ++p)
      if (scale_exponent(status[p]) > 128)
        return refuse(
            rule_text("position ", p + 1, " of the ", table, " has scale exponent ", scale_exponent(status[p])));
    const double* cost = reals(t[ARR_OBJECTIVE]);
    const double* lower = reals(t[ARR_LOWER]);
    const double* upper = reals(t[ARR_UPPER]);
    for (int64_t p = 0; p < s.nseq; ++p) {
      if (!cost_held(cost[p], 1) || !std::isfinite(lower[p]) || !std::isfinite(upper[p]))
        return refuse(rule_text("position ", p + 1, " of the ", table, " has cost ", cost[p], ", bounds ", lower[p],
                                " and ", upper[p]));
    }
    if (t[ARR_RHS] != nullptr) {
      const double* rhs = reals(t[ARR_RHS]);
      for (int64_t i = 0; i < s.nrow; ++i)
        if (!std::isfinite(rhs[i]))
          return refuse(rule_text("right-hand side of row ", i + 1, " of the ", table, " is ", rhs[i]));
    }
    if (!quadratic_fits(t, s, table)) return false;
    // Every other real the solvers read of the table: the working
    // right-hand sides and bounds, the upper bounds by basis position.
    if (!reals_are_finite(t, ARR_WORK_RHS, s.nrow, table) || !reals_are_finite(t, ARR_BASIC_UPPER, s.nrow, table) ||
        !reals_are_finite(t, ARR_WORK_LOWER, s.nseq, table) || !reals_are_finite(t, ARR_WORK_UPPER, s.nseq, table))
      return false;
    if (!current) return true;
    // The basis and the per-row arrays of the problem being worked on.
    if (!array_holds(t, ARR_BASIS_HEADER, s.row_positions, table) ||
        !array_holds(t, ARR_WORK_RHS, 2 * s.row_positions, table) ||
        !array_holds(t, ARR_BASIC_UPPER, 2 * s.row_positions, table) ||
        !array_holds(t, ARR_WORK_VECTOR, 2 * s.row_positions, table))
      return false;
    if (t[ARR_BASIS_HEADER] != nullptr) {
      const int32_t* header = ints(t[ARR_BASIS_HEADER]);
      // A basic position is a row or a column, never a spare row.
      for (int64_t i = 0; i < s.nrow; ++i)
        if (!in(header[i], 0, s.nrow) && !in(header[i], s.first_col, s.nseq))
          return refuse(rule_text("basis position ", i + 1, " holds ", header[i], ", neither a row nor a column"));
    }
    return array_holds(t, ARR_WORK_LOWER, 2 * s.positions, table) &&
           array_holds(t, ARR_WORK_UPPER, 2 * s.positions, table);
  }

  // Column p's quadratic entries: lower_start[p]..lower_start[p+1]-1 (and the
  // same of upper_start) of index and values, each index a column.
  bool quadratic_fits(void* const* t, const TableShape& s, const char* table) {
    const bool any = t[ARR_QUAD_UPPER_START] != nullptr || t[ARR_QUAD_LOWER_START] != nullptr ||
                     t[ARR_QUAD_INDEX] != nullptr || t[ARR_QUAD_VALUES] != nullptr;
    if (!any) {
      if (s.nqelem == 0) return true;
      return refuse(rule_text(s.nqelem, " quadratic elements of the ", table, " without their arrays"));
    }
    if (!array_present(t, ARR_QUAD_UPPER_START, s.positions + 1, table) ||
        !array_present(t, ARR_QUAD_LOWER_START, s.positions + 1, table))
      return false;
    const int64_t room = std::min(words(t[ARR_QUAD_INDEX]), words(t[ARR_QUAD_VALUES]) / 2);
    const int32_t* index = ints(t[ARR_QUAD_INDEX]);
    const double* value = reals(t[ARR_QUAD_VALUES]);
    for (const int id : {ARR_QUAD_UPPER_START, ARR_QUAD_LOWER_START}) {
      const int32_t* start = ints(t[id]);
      for (int64_t p = s.first_col; p <= s.nseq; ++p) {
        if (start[p - 1] < 1 || start[p] < start[p - 1])
          return refuse(rule_text("quadratic starts (array ", id, ") of the ", table, ": column ", p,
                                  " starts at ", start[p - 1], " and the next at ", start[p]));
      }
      if (s.nseq < s.first_col) continue;
      const int64_t end = start[s.nseq];
      if (end - 1 > room)
        return refuse(rule_text("quadratic starts (array ", id, ") of the ", table, " end at ", end - 1,
                                ", the quadratic arrays hold ", room));
      for (int64_t e = start[s.first_col - 1]; e < end; ++e) {
        if (!in(index[e - 1], s.first_col, s.nseq) || !cost_held(value[e - 1], 2))
          return refuse(rule_text("quadratic entry ", e, " of the ", table, ": column ", index[e - 1], " value ",
                                  value[e - 1]));
      }
    }
    return true;
  }

  // The original problem behind a presolved one, in the saved table.
  bool original_table() {
    const bool presolved = (flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
    bool saved_any = false;
    for (int id = 1; id <= kMaxArrayId; ++id) saved_any = saved_any || (b_.saved[id] != nullptr && b_.saved[id] != b_.current[id]);
    if (!presolved) {
      if (!saved_any || m_.of(presolve_state).original_current == 0) return true;
      return refuse("arrays of an original problem behind one that is not presolved");
    }
    const OriginalProblem& o = m_.of(original_problem);
    if (m_.of(presolve_state).original_current != 0) return refuse("a presolved problem marked as its original");
    // In 64 bits: a file's words may be anywhere in their range.
    TableShape s;
    s.nrow = o.nrow;
    s.first_col = o.first_col;
    s.row_positions = s.first_col - 1;
    s.nseq = o.nseq;
    s.positions = s.nseq + std::max(0, o.spare_cols);
    // The quadratic count the original takes back when it returns.
    s.nqelem = m_.of(presolve_state).orig_nqelem;
    if (!not_negative("original spare columns", o.spare_cols) || !not_negative("original spare rows", o.spare_rows))
      return false;
    // The original's element count is what its columns own: switching back
    // to it counts them again (the record's count is not kept up by every
    // edit). With its spare elements they fit its element arrays.
    const void* starts = b_.saved[ARR_COL_START];
    s.nelem = s.nseq >= s.first_col && holds(starts, s.nseq + 1) ? int64_t{ints(starts)[s.nseq]} - 1 : 0;
    if (!problem_table(b_.saved, s, false)) return false;
    const int64_t room = std::min(words(b_.saved[ARR_ELEM_ROW]), words(b_.saved[ARR_ELEM_VALUE]) / 2);
    const int64_t either_room =
        std::max(room, std::min(words(b_.current[ARR_ELEM_ROW]), words(b_.current[ARR_ELEM_VALUE]) / 2));
    if (s.nelem + m_.of(presolve_state).orig_spare_elems_left <= either_room) return true;
    return refuse(rule_text("the original problem's ", s.nelem, " elements and ",
                            m_.of(presolve_state).orig_spare_elems_left, " spare beyond the ", either_room,
                            " its arrays hold"));
  }

  // Every position, of the current problem and of an original behind it,
  // has its name in the table. The size of the name hash is what the
  // readers (the directives file among them) allocate their hash tables
  // by: a load sets it to the positions it made room for, and an add that
  // moves the positions to new room leaves it, so it is held only to the
  // names the table has room for.
  bool names_fit() {
    const int64_t per_name = int64_t{attribute(ATTR_NAME_WORDS)} * 2;
    const int64_t positions = std::max(current_shape_.positions, original_positions());
    if (!array_present(b_.current, ARR_NAME_TABLE, per_name * positions, "current problem")) return false;
    return word_in("name hash size", m_.of(name_hash_size), 0, words(b_.current[ARR_NAME_TABLE]) / per_name);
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
    const char* table = "current problem";  // named by a refusal
  };

  // The current problem's entities and sets and, behind a presolved one, the
  // original's, which the search takes back when it leaves the presolved
  // form: an array presolve did not copy is the current one. A presolve of
  // the LP alone copies the entity arrays as they are, so that the current
  // ones keep the original's column numbers, while an entity given to the
  // presolved form (KLCHGCOLTYPE) has its numbers.
  bool entities_and_sets_fit() {
    const EntityShape current{.nglent = attribute(ATTR_NGLENT),
                              .nsets = attribute(ATTR_NSETS),
                              .nsosm = attribute(ATTR_NSOSM),
                              .first_col = current_shape_.first_col,
                              .nseq = current_shape_.nseq};
    if ((flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0)
      return entities_fit(b_.current, current) && sets_fit(b_.current, current);
    const OriginalProblem& o = m_.of(original_problem);
    const EntityShape original{.nglent = o.presolve_nglent,
                               .nsets = o.presolve_nsets,
                               .nsosm = o.presolve_nsosm,
                               .first_col = o.first_col,
                               .nseq = o.nseq,
                               .table = "original problem"};
    if (!not_negative("original entities", original.nglent) || !not_negative("original sets", original.nsets) ||
        !not_negative("original set members", original.nsosm))
      return false;
    if (original.nsets > original.nglent)
      return refuse(rule_text("the original problem's ", original.nsets, " sets among ", original.nglent,
                              " entities"));
    void* table[kMaxArrayId + 1] = {};
    for (int id = 0; id <= kMaxArrayId; ++id) table[id] = b_.saved[id] != nullptr ? b_.saved[id] : b_.current[id];
    if (!entities_fit(table, original) || !sets_fit(table, original)) return false;
    if ((flags() & PF_PRESOLVED_GLOBAL) != 0) return entities_fit(b_.current, current) && sets_fit(b_.current, current);
    // The entity arrays presolve copied: only compared and handed back to
    // the original form, never indexed by, so their columns need only be
    // columns of either form.
    if (b_.saved[ARR_ENTITY_COLUMN] != nullptr && b_.saved[ARR_ENTITY_COLUMN] != b_.current[ARR_ENTITY_COLUMN]) {
      const EntityShape either{.nglent = current.nglent,
                               .nsets = current.nsets,
                               .nsosm = current.nsosm,
                               .first_col = std::min(current.first_col, original.first_col),
                               .nseq = std::max(current.nseq, original.nseq)};
      return entities_fit(b_.current, either, false) && sets_fit(b_.current, either);
    }
    // Entities given to the presolved form: the queries read them with it.
    return entities_fit(b_.current, current) && sets_fit(b_.current, current);
  }

  // Each entity is a column entity on a column or a set entity naming its
  // set, in any order: the loaders put the sets first, the MPS reader the
  // entities of the BOUNDS section.
  bool entities_fit(void* const* t, const EntityShape& s, bool search_form = true) {
    const int64_t n = s.nglent;
    if (n == 0) return true;
    for (const int id : {ARR_ENTITY_TYPE, ARR_ENTITY_COLUMN, ARR_DIRECTIVE_WORD, ARR_ENTITY_ROOT_UPPER,
                         ARR_ENTITY_ROOT_LOWER, ARR_PSEUDO_COST_DOWN, ARR_PSEUDO_COST_UP}) {
      if (!array_present(t, id, n, s.table)) return false;
    }
    if (!array_holds(t, ARR_SEMICONT_LIMIT, 2 * n, s.table) || !array_holds(t, ARR_SEMICONT_UPPER, 2 * n, s.table))
      return false;
    // The limits of semi-continuous entities and the pseudo costs the
    // branching divides and compares by.
    if (!reals_are_finite(t, ARR_SEMICONT_LIMIT, n, s.table) || !reals_are_finite(t, ARR_SEMICONT_UPPER, n, s.table) ||
        !floats_are_numbers(t, ARR_PSEUDO_COST_DOWN, n, s.table) ||
        !floats_are_numbers(t, ARR_PSEUDO_COST_UP, n, s.table))
      return false;
    const int64_t sets = s.nsets;
    const int32_t* type = ints(t[ARR_ENTITY_TYPE]);
    const int32_t* column = ints(t[ARR_ENTITY_COLUMN]);
    for (int64_t e = 0; e < n; ++e) {
      const int32_t code = type[e] & ENT_TYPE_MASK;
      const bool set = code == ENT_SET1 || code == ENT_SET2;
      if (set && !in(column[e], 1, sets))
        return refuse(rule_text("entity ", e + 1, " of the ", s.table, " names set ", column[e], " outside 1..", sets));
      if (!set && !in(code, ENT_INTEGER, ENT_PARTIAL_INTEGER))
        return refuse(rule_text("entity ", e + 1, " of the ", s.table, " has type ", code));
      if (!set && !in(column[e], s.first_col, s.nseq))
        return refuse(rule_text("entity ", e + 1, " of the ", s.table, " names column ", column[e], " outside ",
                                s.first_col, "..", s.nseq));
    }
    // The search files a semi-continuous entity's number where a column's
    // variable-bound partner goes, and tells the two apart by the column's
    // mark: an entity whose column lacks the mark would be read as a row.
    if (!search_form) return vub_references_fit(t, s);
    if (!array_present(t, ARR_POS_STATUS, s.nseq, s.table)) return false;
    const int32_t* status = ints(t[ARR_POS_STATUS]);
    for (int64_t e = 0; e < n; ++e)
      if ((type[e] & ENT_TYPE_MASK) == ENT_SEMICONTINUOUS && (status[column[e] - 1] & PS_SEMICONTINUOUS) == 0)
        return refuse(rule_text("semi-continuous entity ", e + 1, " of the ", s.table, ": column ", column[e],
                                " lacks its mark"));
    return vub_references_fit(t, s);
  }

  // A reference is a row, a column or a semi-continuous entity; the
  // presolve of entities also marks, by a negative column, the binary
  // whose zero holds this column at its lower limit.
  bool vub_references_fit(void* const* t, const EntityShape& s) {
    for (const int id : {ARR_VUB_REF, ARR_VLB_REF}) {
      if (t[id] == nullptr) continue;
      if (!array_holds(t, id, s.nseq, s.table)) return false;
      const int32_t* ref = ints(t[id]);
      for (int64_t p = 0; p < s.nseq; ++p)
        if (!in(ref[p], 0, s.nseq) && !in(-int64_t{ref[p]}, s.first_col, s.nseq))
          return refuse(rule_text("variable-bound reference (array ", id, ") of position ", p + 1, " of the ",
                                  s.table, " is ", ref[p]));
    }
    return true;
  }

  // Set k's members are set_start[k]+1 .. set_start[k+1] of the member arrays.
  bool sets_fit(void* const* t, const EntityShape& s) {
    const int64_t sets = s.nsets, members = s.nsosm;
    if (sets == 0) return true;
    if (!array_present(t, ARR_SET_START, sets + 1, s.table) ||
        !array_present(t, ARR_SET_MEMBER_COLUMN, members, s.table) ||
        !array_present(t, ARR_SET_MEMBER_REF, 2 * members, s.table) ||
        !array_holds(t, ARR_SET_MEMBER_UPPER, 2 * members, s.table) || !array_holds(t, ARR_SET_WORD, sets, s.table) ||
        !array_holds(t, ARR_SET_NAME, 2 * sets, s.table))
      return false;
    const int32_t* start = ints(t[ARR_SET_START]);
    if (start[0] != 0 || start[sets] != members)
      return refuse(rule_text("the ", s.table, "'s set starts run from ", start[0], " to ", start[sets], ", not 0 to ",
                              members));
    for (int64_t k = 0; k < sets; ++k)
      if (start[k + 1] < start[k])
        return refuse(rule_text("set ", k + 1, " of the ", s.table, " starts at ", start[k], " and the next at ",
                                start[k + 1]));
    if (!reals_are_finite(t, ARR_SET_MEMBER_UPPER, members, s.table)) return false;
    const int32_t* column = ints(t[ARR_SET_MEMBER_COLUMN]);
    const double* ref = reals(t[ARR_SET_MEMBER_REF]);
    for (int64_t m = 0; m < members; ++m)
      if (!in(column[m], s.first_col, s.nseq) || !std::isfinite(ref[m]))
        return refuse(rule_text("set member ", m + 1, " of the ", s.table, ": column ", column[m], " reference ",
                                ref[m]));
    return true;
  }

  // The record stacks' tops within their arrays; the position map from the
  // original's positions to the presolved problem's.
  bool presolve_fits() {
    const int64_t int_top = m_.of(presolve_int_top), real_top = m_.of(presolve_real_top);
    if (!not_negative("presolve int stack top", int_top) || !not_negative("presolve real stack top", real_top))
      return false;
    if (int_top > 0 && !array_present(b_.current, ARR_PRESOLVE_INTS, int_top, "current problem")) return false;
    if (real_top > 0 && !array_present(b_.current, ARR_PRESOLVE_REALS, 2 * real_top, "current problem")) return false;
    if ((flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) == 0) return true;
    // Presolved position -> original position, 0 for none.
    const int64_t n = current_shape_.nseq;
    if (!array_holds(b_.current, ARR_POSITION_MAP, n, "current problem")) return false;
    const int32_t* map = ints(b_.current[ARR_POSITION_MAP]);
    for (int64_t p = 0; p < n; ++p)
      if (!in(map[p], 0, m_.of(original_problem).nseq))
        return refuse(rule_text("position map: position ", p + 1, " maps to ", map[p], " outside 0..",
                                m_.of(original_problem).nseq));
    const OriginalProblem& o = m_.of(original_problem);
    PresolveRecordWalk walk(ints(b_.current[ARR_PRESOLVE_INTS]), int_top, reals(b_.current[ARR_PRESOLVE_REALS]),
                            real_top, o.nrow, o.first_col, o.nseq);
    return walk.sound() || refuse(walk.refusal());
  }

  // The typed entries of the current problem and, behind a presolved one,
  // of the original. A position field names a row or column (0: none); an
  // entry that writes a coefficient writes it at a row of a column, and the
  // step-box entry sets its column's bounds. No NaN enters the matrix.
  bool typed_entries_fit() {
    const bool presolved = (flags() & (PF_PRESOLVED_LP | PF_PRESOLVED_GLOBAL)) != 0;
    const void* current = b_.current[ARR_RECURSE_ENTRY];
    const void* original = b_.saved[ARR_RECURSE_ENTRY];
    if (!entries_sound(current, m_.of(recurse_entry_count), presolved, "current problem")) return false;
    if (!presolved || original == nullptr || original == current) return true;
    return entries_sound(original, m_.of(presolve_state).orig_typed_entries, presolved, "original problem");
  }
  bool entries_sound(const void* block, int64_t n, bool presolved, const char* table) {
    if (!not_negative("typed entry count", n)) return false;
    if (n == 0) return true;
    const int64_t needed = n * int64_t{sizeof(RecurseEntry) / 4};
    if (block == nullptr || !holds(block, needed))
      return refuse(rule_text("the ", table, "'s ", n, " typed entries need ", needed, " words, their array holds ",
                              words(block)));
    const int64_t last = std::max(current_shape_.nseq, original_positions());
    const int64_t rows = std::max<int64_t>(current_shape_.nrow, presolved ? m_.of(original_problem).nrow : 0);
    const int64_t first_col =
        std::min<int64_t>(current_shape_.first_col, presolved ? m_.of(original_problem).first_col : INT64_MAX);
    const auto* entry = static_cast<const RecurseEntry*>(block);
    for (int64_t k = 0; k < n; ++k) {
      const RecurseEntry& r = entry[k];
      if (!in(r.kind, RK_DV, RK_SB) || !in(r.column, 0, last) || !in(r.row, 0, std::max<int64_t>(last, n)) ||
          std::isnan(r.base) || std::isnan(r.current))
        return refuse(rule_text("typed entry ", k + 1, " of the ", table, ": kind ", r.kind, ", column ", r.column,
                                ", row ", r.row, ", base ", r.base, ", value ", r.current));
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
      if (!sound)
        return refuse(rule_text("typed entry ", k + 1, " of the ", table, " of kind ", r.kind, ": column ", r.column,
                                ", row ", r.row, ", positions ", r.a, " and ", r.b, " do not fit"));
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
  bool search_fits() {
    const ActiveNodeTable& a = m_.of(active_table);
    const SearchRecord& r = m_.of(search_record);
    const bool arrays = b_.current[ARR_NODE_DEPTH] != nullptr;
    for (const int id : {ARR_NODE_ID, ARR_NODE_CUT_LIST, ARR_NODE_BOUND, ARR_NODE_ESTIMATE})
      if ((b_.current[id] != nullptr) != arrays)
        return refuse(rule_text("node table array ", id, arrays ? " is missing" : " without the rest of the table"));
    // The table's entries 1..slots, as its arrays hold them; KLDELNODE
    // reads the first active_count of them whenever the table is there.
    const int64_t slots =
        arrays ? std::min({words(b_.current[ARR_NODE_DEPTH]), words(b_.current[ARR_NODE_ID]),
                           words(b_.current[ARR_NODE_CUT_LIST]), words(b_.current[ARR_NODE_BOUND]) / 2,
                           words(b_.current[ARR_NODE_ESTIMATE]) / 2})
               : 0;
    if (arrays && (!word_in("current node slot", a.current_slot, 0, slots - 1) ||
                   !word_in("free node slot", a.free_head, 0, slots) ||
                   !word_in("active node count", a.active_count, 0, slots - 1)))
      return false;
    if (!not_negative("node record length", r.node_record_bytes)) return false;
    if (r.node_record_bytes % 8 != 0)
      return refuse(rule_text("node record length ", r.node_record_bytes, " not a multiple of 8"));
    if (!not_negative("binary count", r.binary_count) || !not_negative("binary entity count", r.binary_entity_count))
      return false;
    // The files are read record by record at these lengths.
    if (files_[0].record_bytes != 0 && files_[0].record_bytes != static_cast<uint64_t>(r.node_record_bytes))
      return refuse(rule_text("node file records of ", files_[0].record_bytes, " bytes, the search's are ",
                              r.node_record_bytes));
    if (files_[1].record_bytes != 0 && files_[1].record_bytes != 4)
      return refuse(rule_text("cut file records of ", files_[1].record_bytes, " bytes, not 4"));
    const bool started = m_.of(global_search_started) != 0;
    if (!started && files_[0].records.empty()) return true;
    // A search that has started files its root in the table.
    if (started && !arrays) return refuse("a search that has started without its node table");
    if (!set_windows_fit()) return false;
    if (!word_in("root cut count", m_.of(root_cut_count), 0,
                 int64_t{attribute(ATTR_CUT_ROW_COUNT)} + attribute(ATTR_NROW)))
      return false;
    const int64_t lists = static_cast<int64_t>(files_[1].records.size() / 4);
    if (!header_sound(m_.of(node_header), lists, "the node header") ||
        !header_sound(m_.of(kept_node_header), lists, "the kept node header"))
      return false;
    // Every node record starts with the header that the loop below reads and
    // the search unpacks, whatever else it holds; the loop steps by the
    // length, so one of 0 would never end.
    if (r.node_record_bytes < kNodeHeaderBytes)
      return refuse(rule_text("node record length ", r.node_record_bytes, " shorter than its ", kNodeHeaderBytes,
                              "-byte header"));
    // A node is unpacked from the image once the node file's record has been
    // read into it, and the read first makes the image hold what unpacking
    // reads for the counts of the day: a record packed before rows or
    // columns were added to the stopped search's problem is shorter, and
    // safe. Its header names the cut lists of the cut file.
    const size_t length = static_cast<size_t>(r.node_record_bytes);
    for (size_t at = 0; at + length <= files_[0].records.size(); at += length) {
      if (!record_header_sound(files_[0].records.data() + at, lists,
                               rule_text("node file record ", at / length + 1)))
        return false;
    }
    if (!word_in("next cut file record", m_.of(node_cut_list_state).cut_file_next, 1, lists + 1) ||
        !word_in("current cut list", m_.of(node_cut_list_state).current_cut_list, -1, lists))
      return false;
    if (b_.current[ARR_NODE_IMAGE] != nullptr) {
      const auto* image = static_cast<const uint8_t*>(b_.current[ARR_NODE_IMAGE]);
      const int64_t stride = words(b_.current[ARR_NODE_IMAGE]) * 4 / 2 / 8 * 8;
      if (stride < kNodeHeaderBytes)
        return refuse(rule_text("node image records of ", stride, " bytes, shorter than their ", kNodeHeaderBytes,
                                "-byte header"));
      if (!record_header_sound(image, lists, "node image record 1") ||
          !record_header_sound(image + stride, lists, "node image record 2"))
        return false;
    }
    if (!started) return true;
    // Going on, the search takes the table to hold MXANOD entries and grows
    // it from there.
    const int64_t capacity = int64_t{control(ic::MXANOD)} + 1;
    if (capacity > slots)
      return refuse(rule_text("node table of ", slots, " slots, MXANOD asks for ", capacity));
    if (!word_in("free node slot", a.free_head, 0, capacity) || !free_slots_chain(capacity)) return false;
    const int32_t* id = ints(b_.current[ARR_NODE_ID]);
    const int32_t* list = ints(b_.current[ARR_NODE_CUT_LIST]);
    const int64_t nodes = files_[0].record_bytes == 0 ? 0 : static_cast<int64_t>(files_[0].records.size() / files_[0].record_bytes);
    const double* bound = reals(b_.current[ARR_NODE_BOUND]);
    const double* estimate = reals(b_.current[ARR_NODE_ESTIMATE]);
    for (int64_t k = 1; k <= a.active_count; ++k) {
      if (id[k - 1] == INT32_MIN) return refuse(rule_text("active node ", k, " has id ", id[k - 1]));
      if (id[k - 1] != 0 && k > nodes)
        return refuse(rule_text("active node ", k, " beyond the ", nodes, " records of the node file"));
      if (id[k - 1] != 0 && (std::isnan(bound[k - 1]) || std::isnan(estimate[k - 1])))
        return refuse(rule_text("active node ", k, " has bound ", bound[k - 1], " and estimate ", estimate[k - 1]));
      if (!in(list[k - 1], 0, lists))
        return refuse(rule_text("active node ", k, " names cut list ", list[k - 1], " outside 0..", lists));
    }
    return true;
  }

  // Unpacking a node writes the window of every set entity e at entries
  // 2e - 1 and 2e of the set windows.
  bool set_windows_fit() {
    const int32_t* type = ints(b_.current[ARR_ENTITY_TYPE]);
    int64_t last_set = 0;
    for (int64_t e = 1; e <= attribute(ATTR_NGLENT); ++e) {
      const int32_t kind = type[e - 1] & ENT_TYPE_MASK;
      if (kind == ENT_SET1 || kind == ENT_SET2) last_set = e;
    }
    return last_set == 0 || array_present(b_.current, ARR_SET_WINDOW, 4 * last_set, "current problem");
  }

  // The free slots of the node table are chained through their estimate
  // entries from free_head; slots (MXANOD + 1) ends the chain and makes the
  // table grow. Every link is a slot, and the chain ends.
  bool free_slots_chain(int64_t slots) {
    const double* estimate = reals(b_.current[ARR_NODE_ESTIMATE]);
    const int32_t* id = ints(b_.current[ARR_NODE_ID]);
    std::vector<bool> seen(static_cast<size_t>(slots) + 1, false);
    int64_t slot = m_.of(active_table).free_head;
    while (slot != slots) {
      if (!in(slot, 1, slots - 1))
        return refuse(rule_text("free node slot chain reaches ", slot, " outside 1..", slots));
      if (seen[static_cast<size_t>(slot)]) return refuse(rule_text("free node slot chain meets slot ", slot, " twice"));
      if (id[slot - 1] != 0) return refuse(rule_text("free node slot ", slot, " holds node ", id[slot - 1]));
      seen[static_cast<size_t>(slot)] = true;
      const double next = estimate[slot - 1];
      if (!(next >= 1.0 && next <= static_cast<double>(slots)) || next != std::floor(next))
        return refuse(rule_text("free node slot ", slot, " links to ", next));
      slot = static_cast<int64_t>(next);
    }
    return true;
  }

  // A node names an entity (or a user object above them), never a negative
  // one, and cut lists of the cut file.
  // The search takes a node's number as the magnitude of its id, and its
  // children one level deeper: neither may leave the int range.
  bool header_sound(const NodeHeader& h, int64_t lists, const std::string& where) {
    if (h.branch_entity < 0 || h.depth < 0 || h.depth == INT32_MAX || h.fractional_count < 0 ||
        h.node_number < 0 || h.node_id == INT32_MIN)
      return refuse(rule_text(where, ": entity ", h.branch_entity, ", depth ", h.depth, ", fractional count ",
                              h.fractional_count, ", node ", h.node_number, ", id ", h.node_id));
    if (!in(h.first_cut_list, 0, lists) || !in(h.second_cut_list, 0, lists))
      return refuse(rule_text(where, ": cut lists ", h.first_cut_list, " and ", h.second_cut_list, " outside 0..",
                              lists));
    return true;
  }
  bool record_header_sound(const uint8_t* record, int64_t lists, const std::string& where) {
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
    h.node_id = field(4);
    return header_sound(h, lists, where);
  }
  // Records 1..MXCPOL of six words, elements 1..MXCPEL.
  bool cut_pool_fits() {
    const SearchRecord& r = m_.of(search_record);
    const int64_t records = control(ic::MXCPOL), elements = control(ic::MXCPEL);
    // Every count below names records of the pool: without one they are 0.
    if (b_.current[ARR_CUT_RECORD] == nullptr) {
      if (r.stored_cut_count == 0 && r.pool_elements_used == 0 && r.saved_bound_count == 0 &&
          r.branch_bound_count == 0)
        return true;
      return refuse(rule_text("no cut pool, but ", r.stored_cut_count, " cuts, ", r.pool_elements_used,
                              " elements, ", r.saved_bound_count, " saved and ", r.branch_bound_count,
                              " branch bounds in it"));
    }
    if (!not_negative("MXCPOL", records) || !not_negative("MXCPEL", elements) ||
        !array_holds(b_.current, ARR_CUT_RECORD, kCutRecordWords * records, "cut pool") ||
        !array_holds(b_.current, ARR_CUT_RHS, 2 * records, "cut pool") ||
        !array_holds(b_.current, ARR_CUT_ELEM_COLUMN, elements, "cut pool") ||
        !array_holds(b_.current, ARR_CUT_ELEM_VALUE, 2 * elements, "cut pool"))
      return false;
    if (!word_in("stored cut count", r.stored_cut_count, 0, records) ||
        !word_in("cut pool elements used", r.pool_elements_used, 0, elements) ||
        !word_in("saved bound count", r.saved_bound_count, 0, records) ||
        !word_in("branch bound count", r.branch_bound_count, 0, records))
      return false;
    // The coefficients of the stored cuts, which a node loads into its LP.
    if (!reals_are_finite(b_.current, ARR_CUT_ELEM_VALUE, r.pool_elements_used, "cut pool")) return false;
    const int32_t* record = ints(b_.current[ARR_CUT_RECORD]);
    const int32_t* column = ints(b_.current[ARR_CUT_ELEM_COLUMN]);
    // Free records chain through their flags field from pool_free_head (0 or
    // MXCPOL + 1 ends the chain), at least as many as the counts leave room
    // for: a record is taken from the head whenever they do.
    if (!word_in("first free cut record", r.pool_free_head, 0, records + 1)) return false;
    std::vector<bool> seen(static_cast<size_t>(records) + 1, false);
    int64_t free_records = 0;
    for (int64_t k = r.pool_free_head; k != 0 && k != records + 1;
         k = record[(k - 1) * kCutRecordWords + CUT_FIELD_FLAGS - 1]) {
      if (!in(k, 1, records)) return refuse(rule_text("free cut record chain reaches ", k, " outside 1..", records));
      if (seen[static_cast<size_t>(k)]) return refuse(rule_text("free cut record chain meets record ", k, " twice"));
      seen[static_cast<size_t>(k)] = true;
      ++free_records;
    }
    if (free_records < records - r.stored_cut_count - r.saved_bound_count)
      return refuse(rule_text(free_records, " free cut records, the counts leave ",
                              records - r.stored_cut_count - r.saved_bound_count));
    const int64_t cut_rows = attribute(ATTR_CUT_ROW_COUNT);
    if (cut_rows > 0 && !array_present(b_.current, ARR_CUT_ROW_LIST, cut_rows, "cut pool")) return false;
    const int64_t last = std::max(current_shape_.nseq, original_positions());
    for (int64_t k = 0; k < records; ++k) {
      const int32_t* f = record + k * kCutRecordWords;
      const int64_t first = f[CUT_FIELD_FIRST - 1], length = f[CUT_FIELD_LENGTH - 1];
      // A bound record names its column where a cut names its elements.
      if (first >= 0 && (f[CUT_FIELD_FLAGS - 1] & kBoundRecordFlags) != 0) {
        if (first != 0 || !in(length, 1, last))
          return refuse(rule_text("cut record ", k + 1, ", a bound, names column ", length, " at ", first));
        continue;
      }
      if (length == 0) continue;
      if (length < 0 || first < 1 || first - 1 + length > r.pool_elements_used)
        return refuse(rule_text("cut record ", k + 1, ": elements ", first, " to ", first - 1 + length, " outside 1..",
                                r.pool_elements_used));
    }
    // The bounds saved at the top of the table, which each node puts back
    // on their columns, are bound records.
    for (int64_t k = records - r.saved_bound_count; k < records; ++k) {
      const int32_t* f = record + k * kCutRecordWords;
      if (f[CUT_FIELD_FIRST - 1] != 0 || (f[CUT_FIELD_FLAGS - 1] & kBoundRecordFlags) == 0)
        return refuse(rule_text("cut record ", k + 1, ", a saved bound, is not a bound record"));
    }
    // A branch's bound records are listed down from entry nseq of the
    // cut-row list; each is a record in use.
    if (r.branch_bound_count > 0) {
      const int64_t nseq_ = current_shape_.nseq;
      if (!array_holds(b_.current, ARR_CUT_ROW_LIST, nseq_, "cut pool")) return false;
      if (r.branch_bound_count >= nseq_)
        return refuse(rule_text(r.branch_bound_count, " branch bounds for ", nseq_, " positions"));
      const int32_t* list = ints(b_.current[ARR_CUT_ROW_LIST]);
      for (int64_t k = 0; k < r.branch_bound_count; ++k) {
        const int64_t at = list[nseq_ - k - 1];
        if (!in(at, 1, records) || record[(at - 1) * kCutRecordWords + CUT_FIELD_FIRST - 1] < 0)
          return refuse(rule_text("branch bound ", k + 1, " names cut record ", at, ", not one in use"));
      }
    }
    for (int64_t e = 0; e < r.pool_elements_used; ++e)
      if (!in(column[e], 0, std::max(current_shape_.nseq, original_positions())))
        return refuse(rule_text("cut pool element ", e + 1, " in column ", column[e]));
    return true;
  }
};

}  // namespace

bool save_file_contents_sound(StateImage& image, const SavedArrays& arrays, const SearchFileImage (&files)[2],
                              std::string& refusal) {
  ContentCheck check(image, arrays, files);
  if (check.passes()) return true;
  refusal = check.refusal();
  return false;
}

}  // namespace kl
