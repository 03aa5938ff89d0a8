// The outcome of the last optimisation of the current problem: the status
// letter the engines leave, the mode the LP driver was asked to run in and
// the algorithm that ran. They are the problem's: the readers clear them
// for a new problem, the solution files record them, and a problem slot and
// the save file keep them with the problem.
#ifndef KLSOL_PROBLEM_SOLVE_OUTCOME_H
#define KLSOL_PROBLEM_SOLVE_OUTCOME_H

#include <cstdint>

namespace kl {

// status_letter: the outcome the engines leave (one byte holding a letter).
inline constexpr char kLetterIterating = 'I';
inline constexpr char kLetterOptimal = 'O';
inline constexpr char kLetterInfeasible = 'N';
inline constexpr char kLetterUnbounded = 'U';
inline constexpr char kLetterCutOff = 'D';
inline constexpr char kLetterStopped = 'C';
inline constexpr char kLetterUnfinished = 'Z';
extern char status_letter;

// What a run of the LP driver (optimise_lp) is asked to do; the engines
// and the crossover take the same mode.
enum OptimiseMode : int32_t {
  OPT_NONE = 0,  // no run since the last reset
  OPT_MAXIMISE = 1,
  OPT_MINIMISE = 2,
  OPT_REOPTIMISE = 3,  // as it stands: no sense change, presolve, crash, file or message
};
// The mode of the last optimise_lp call (kept with the problem by the slots
// and the save file).
extern OptimiseMode optimise_mode;

// lp_algorithm: 0 primal, 1 dual, 2 barrier; 3..5 the same forced for one
// call (algorithm_kind() of factor/starting_basis.h strips the offset).
inline constexpr int32_t kAlgorithmPrimal = 0;
inline constexpr int32_t kAlgorithmDual = 1;
inline constexpr int32_t kAlgorithmBarrier = 2;
inline constexpr int32_t kAlgorithmForcedOffset = 3;
extern int32_t lp_algorithm;

}  // namespace kl

#endif
