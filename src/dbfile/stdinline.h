// Lines read from standard input directly, past the input layer.
//
// The column numbers of the DB reader and the file name of asnfil must come from the person at
// the terminal (or the session script) even while an indirect command file, a DB file say, is
// answering the other questions. They are read here from unit 5, never from an indirect file,
// and never through Readline's history. As the input layer does for a piped session, in batch
// mode the line read is written after the prompt, so the transcript reads as if typed.
//
// Ctrl-C at the terminal is answered at once, as the input layer answers it at its questions
// (command files closed, " *** Interrupted ***"), and the question is asked again.
//
// At the end of standard input the program stops (status 0, no message), as a batch session
// does at the end of its input: there is nobody left to answer, and asking again would never
// end. The module owns no state.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::dbfile {

// Writes `prompt` without ending the line and returns the next line of standard input.
std::string read_stdin_line(std::string_view prompt);

}  // namespace zeltra::dbfile
