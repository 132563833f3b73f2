// The end of the session (QUIT and EXIT, of either menu) and the print file's flush before each
// prompt.
//
// Changes: peaklists (the implicit ALL builds them, and may print the table); ends the process
// when the session is over.
#pragma once

#include "driver/state.h"

namespace zeltra::driver {

// QUIT or EXIT: ends the program when the peak lists are current; otherwise performs ALL and
// returns, and the SEE menu is to be shown (EXIT stops at once after the implicit ALL; any
// other last SEE command prints the peak table first).
void end_session(Session& s);

// The reports of the last command are put on disk before each prompt (an interrupt ends the
// process without flushing).
void flush_print_file(const Session& s);

}  // namespace zeltra::driver
