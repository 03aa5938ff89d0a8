// The presolved form an unfinished LP leaves behind, given up before the
// caller edits the problem.
//
// An LP stopped by a limit or by the caller (or one whose barrier gave up)
// keeps its presolved form, so that the next optimisation goes on from
// where it stopped. The caller still thinks in the rows and columns of the
// problem as loaded: the reads of the problem and of its counts, of names
// and of the solution answer in them (presolve/array_switch.h,
// LoadedProblemView), and the final postsolve puts the problem as loaded
// back. A change made to the presolved form would name rows and columns of
// another numbering and be lost at that postsolve, and the next
// optimisation would report the optimum of a problem the caller no longer
// has. So an edit first gives that form up: the basis the run reached is
// mapped back (MSG_ALTER_POSTSOLVED), the change is made to the problem as
// loaded, and the next optimisation presolves it afresh. An edit the
// problem as loaded refuses, or one that changes nothing, leaves the form
// as it is, able to go on.
//
// The form a global search presolved is the search's own, kept for its node
// problems: it stays, and the edits treat it as they always have.
#ifndef KLSOL_SOLVE_PRESOLVED_LP_RELEASE_H
#define KLSOL_SOLVE_PRESOLVED_LP_RELEASE_H

namespace kl {

// Postsolves a problem left in an unfinished LP's presolved form with the
// problem as loaded behind it (loaded_problem_waits), with the basis the
// run reached (the point only, after a barrier run without one). Nothing
// happens to any other problem, nor to one whose presolved flag has no
// presolve behind it. False when postsolve met a record it could not undo
// (STATUS_REPORTED, MSG_POSTSOLVE_RECORD_UNREADABLE; the problem as loaded
// is current all the same): the edit is not made, so that its caller sees
// the failure.
bool release_presolved_lp();

}  // namespace kl

#endif
