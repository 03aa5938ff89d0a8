// The two versions of a presolved problem: the presolved arrays current and
// the original ones saved (or the other way round), exchanged as a whole.
#ifndef KLSOL_PRESOLVE_ARRAY_SWITCH_H
#define KLSOL_PRESOLVE_ARRAY_SWITCH_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "problem/array_ids.h"

namespace kl {

// Arrays that exist in both versions: the problem, the quadratic objective,
// the entity, set and bound-reference arrays and the typed entries of
// successive LP, which compaction and scaling rewrite for the presolved
// problem. The original's blocks wait in the saved registry while the
// presolved problem is current. An id whose array does not exist has no
// block in either.
inline constexpr int32_t kVersionedArrays[] = {
    ARR_ROW_TYPE, ARR_POS_STATUS, ARR_COL_START, ARR_ELEM_ROW, ARR_ELEM_VALUE, ARR_OBJECTIVE, ARR_RHS, ARR_LOWER,
    ARR_UPPER, ARR_QUAD_LOWER_START, ARR_QUAD_UPPER_START, ARR_QUAD_INDEX, ARR_QUAD_VALUES, ARR_ENTITY_TYPE,
    ARR_ENTITY_COLUMN, ARR_DIRECTIVE_WORD, ARR_ENTITY_ROOT_UPPER, ARR_ENTITY_ROOT_LOWER, ARR_PSEUDO_COST_DOWN,
    ARR_PSEUDO_COST_UP, ARR_SET_MEMBER_COLUMN, ARR_SET_MEMBER_REF, ARR_SET_WORD, ARR_SET_START, ARR_SET_MEMBER_UPPER,
    ARR_SEMICONT_LIMIT, ARR_SEMICONT_UPPER, ARR_VUB_REF, ARR_VLB_REF, ARR_RECURSE_ENTRY};

// What compaction added to the room controls for the pool's cuts, taken
// back when presolve gives up after compaction. The model cuts it stored
// are known by their pool records (is_presolve_model_cut).
struct ModelCutRoom {
  int32_t nrxtra_added = 0;
  int32_t nmxtra_added = 0;
};
extern ModelCutRoom model_cut_room;

// direction 0: the presolved problem becomes current; 1: the original.
void switch_problem_arrays(int32_t direction);
// Gives the presolved problem up: frees its arrays, the position map and the
// record stack (the caller then switches to the original with direction 1).
void free_presolve_arrays();

// Frees the block of id waiting in the saved registry unless it is the
// current one too: a presolved copy left there once the original is current
// again, which nothing reads and a new presolve would otherwise lose.
void release_saved_copy(int32_t id);

// The presolved problem given up without postsolve (presolve found the
// problem infeasible or unbounded, or could not finish): free_presolve_arrays
// and switch_problem_arrays(1), and the original's basis header, objective
// constants, typed-entry count and flags put back exactly as before
// presolve, so that the loaded problem is current as it was loaded.
void restore_original_problem();

// The form an earlier global search presolved, given up for the original
// problem: its basis is the one the last keep-mode postsolve mapped back,
// with the header rebuilt from the status words. The model cuts presolve
// moved into the pool leave it: the original holds them as rows.
void discard_presolved_problem();

// Keeps what restore_original_problem puts back that no versioned array
// holds; presolve_allocate calls it before the first change.
void keep_original_problem_words();

// Whether the problem is in the presolved form of an unfinished LP (problem
// flag 0x2) with the problem as loaded waiting behind it: a presolve ran,
// parked the original in the saved registry (its column starts always
// exist) and left its records to postsolve it. The flag alone, set with no
// presolve behind it, has nothing there.
bool loaded_problem_waits();

// Whether the problem as loaded waits behind a presolved form the caller
// reads through it: a stopped LP's (loaded_problem_waits) or the one a
// global search presolved (problem flag 0x4), which stays for the search
// once it has ended or stopped.
bool loaded_problem_readable();

// The problem as loaded, current for reading while loaded_problem_readable()
// (nothing happens otherwise), so that the caller's reads and the checks of
// an edit's arguments speak of the rows and columns the caller loaded, as
// the edits and the solution and basis queries do, and not of presolve's
// numbering (KLGETMAP alone speaks of that). For the life of the view
// the versioned arrays and the dimension words are the original's, the
// column-wise matrix is valid and the problem does not read as presolved;
// its end puts every pointer, word and flag back as it found them, so that
// the stopped run or search goes on exactly as if nothing had been read. Nothing else
// moves: the factor, the basis header, the working right-hand sides and the
// row copy stay the presolved problem's. A reader that needs a row copy asks
// for one of its own (kOwnRowCopy), built outside the registry and freed at
// the end; the presolved problem's may hold its rows reordered in place,
// which no rebuild would restore.
class LoadedProblemView {
 public:
  enum RowCopy { kNoRowCopy, kOwnRowCopy };
  explicit LoadedProblemView(RowCopy row_copy = kNoRowCopy);
  ~LoadedProblemView();
  LoadedProblemView(const LoadedProblemView&) = delete;
  LoadedProblemView& operator=(const LoadedProblemView&) = delete;

 private:
  // The integer words the view changes besides the swapped arrays.
  static constexpr size_t kWordCount = 13;
  static std::array<int32_t*, kWordCount> words();
  void make_own_row_copy();

  bool active_ = false;
  std::array<int32_t, kWordCount> kept_words_{};
  int64_t kept_elem_space_ = 0;
  double kept_objective_constant_ = 0.0;
  static constexpr int32_t kRowCopyIds[] = {ARR_ROW_COPY_START, ARR_ROW_COPY_COL, ARR_ROW_COPY_VAL};
  void* kept_row_copy_[std::size(kRowCopyIds)] = {};
  bool own_row_copy_ = false;
};

}  // namespace kl

#endif
