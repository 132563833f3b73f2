// asnfil: the name of a table file asked for at the terminal, and the file opened on a unit.
//
// Used by the commands that write DB files (the peak table on unit 47, the spectrum table on
// 48). The name is read from standard input directly (see stdinline.h), so it comes from the
// person at the terminal even while a command file drives the session, and it is asked for
// again, without a message, until the file opens. The module owns no state.
#pragma once

#include <cstdint>

namespace zeltra::dbfile {

// Writes " Enter FileName > ", reads a name of up to 80 characters, closes `unit` and opens the
// name on it: mode 'R' an existing file, 'U' for writing from its start (created when missing,
// an existing file replaced). A name that does not open (an empty one included) is asked for
// again. Any other mode opens nothing and leaves the unit closed. status: always 0.
void asnfil(std::int32_t unit, char mode, std::int32_t& status);

}  // namespace zeltra::dbfile
