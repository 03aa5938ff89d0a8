// The ALTER command and the body of KLALTER.
#ifndef KLSOL_CONSOLE_ALTER_COMMAND_H
#define KLSOL_CONSOLE_ALTER_COMMAND_H

namespace kl {

// Applies the changes of NAME.alt (NAME from the command line; an extension
// given there is dropped with MSG_PROBLEM_EXTENSION_DROPPED, and the bare
// stem is tried when NAME.alt will not open) or, without an argument, of the
// console triplets. A problem presolved for an LP optimisation is postsolved
// first (MSG_ALTER_POSTSOLVED); one presolved for the global search is left
// alone (MSG_PROBLEM_PRESOLVED, STATUS_OK). Without a problem, or when
// neither file opens: MSG_NO_PROBLEM, STATUS_REPORTED. The problem name is
// the same afterwards.
void alter_command();

}  // namespace kl

#endif
