// Execution of a command set: the checks before anything runs, the -###
// and -v listings, the children run as one pipeline, and their statuses.

#ifndef ZAF_ZAF_EXEC_H
#define ZAF_ZAF_EXEC_H

// Runs the command set in argument_buffer; 0 or -1.
int execute ();

#endif
