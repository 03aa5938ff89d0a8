// FIXGLOBAL: every global entity column fixed at its value in the problem's
// solution file; the problem is continuous from then on (nglent 0).
#ifndef KLSOL_CONSOLE_FIXGLOBAL_COMMAND_H
#define KLSOL_CONSOLE_FIXGLOBAL_COMMAND_H

namespace kl {

// MSG_NO_PROBLEM without a problem, MSG_PROBLEM_PRESOLVED for a presolved
// one, MSG_SOLUTION_FILE_ERROR on a read error of the solution file (status
// 32 each); an open failure reports through the work-file layer and sets
// STATUS_REPORTED.
void fixglobal_command();

}  // namespace kl

#endif
