// The ALTER command and the body of KLALTER.
#ifndef KLSOL_CONSOLE_ALTER_COMMAND_H
#define KLSOL_CONSOLE_ALTER_COMMAND_H

namespace kl {

// Applies the changes of NAME.alt (NAME from the command line; an extension
// given there is dropped with MSG_PROBLEM_EXTENSION_DROPPED, and the bare
// stem is tried when NAME.alt will not open) or, without an argument, of the
// console triplets. A problem a stopped LP left presolved is given up for
// the problem as loaded first, as before an edit export
// (solve/presolved_lp_release.h, MSG_ALTER_POSTSOLVED), once the file is
// open; one presolved for the global search is left alone
// (MSG_PROBLEM_PRESOLVED, STATUS_OK). Without a problem: MSG_NO_PROBLEM,
// STATUS_REPORTED. When neither file opens: MSG_OPEN_READ_FAILED naming the
// stem, STATUS_REPORTED, and the problem as it was. The problem name is the
// same afterwards.
void alter_command();

}  // namespace kl

#endif
