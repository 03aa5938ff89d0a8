// What the checks of an edit's arguments find before anything changes.
//
// Each edit body of the store runs its checks first and changes nothing
// when they refuse. The checks also stand alone (the *_arguments routines
// beside each body), so that a caller can know, before it prepares the
// problem for the change, whether the call will change anything: an edit
// that is refused or changes nothing must leave a stopped run's presolved
// form as it is (solve/presolved_lp_release.h). The checks start from the
// status word the caller cleared (begin_body) and only read the problem.
#ifndef KLSOL_PROBLEM_EDIT_ARGUMENTS_H
#define KLSOL_PROBLEM_EDIT_ARGUMENTS_H

#include <cstdint>

namespace kl {

enum class EditArguments : int32_t {
  kRefused = 0,   // reported: the status word and message of the refusal are set
  kNoChange = 1,  // valid, and the call changes nothing (a count of 0, an empty range)
  kChange = 2,    // valid: the body changes the problem
};

}  // namespace kl

#endif
