// asnfil: the name of a table file asked for at the terminal, and the file opened on a unit.
//
// Used by the commands that write DB files (the peak table on unit 47, the spectrum table on
// 48). The name is read from standard input directly (see stdinline.h), so it comes from the
// person at the terminal even while a command file drives the session. A name that does not
// open is said with its reason and asked again; in batch mode the session stops instead (the
// next line of a script is no second try at the name). The module owns no state.
#pragma once

#include <cstdint>

namespace zeltra::dbfile {

// Writes " Enter FileName > ", reads a name (whole, up to the longest line the dialogue takes),
// closes `unit` and opens the name on it: mode 'R' an existing regular file, 'U' for writing
// from its start (created when missing, an existing file replaced; a result file, whose write
// errors are said, not fatal). An empty name is asked for again; a name that does not open is
// reported (" *** Could not open file NAME: reason") and asked for again, or in batch mode ends
// the session (status 3). Any other mode opens nothing and leaves the unit closed. status:
// always 0 when it returns.
void asnfil(std::int32_t unit, char mode, std::int32_t& status);

}  // namespace zeltra::dbfile
