#include "dbfile/stdinline.h"

#include "output/failure.h"
#include "dialogue/input.h"
#include "output/units.h"

namespace zeltra::dbfile {

std::string read_stdin_line(std::string_view prompt) {
  for (;;) {
    // Ctrl-C at the terminal is answered here at once, as at every other question: the command
    // files are closed and the question is asked again.
    dialogue::answer_interrupt();
    output::unit_write(output::kUnitStdout, prompt, false);
    std::string line;
    bool interrupted = false;
    const output::ReadStatus status =
        output::unit_read_stdin(line, dialogue::kPhysicalLength, interrupted);
    if (interrupted) continue;
    if (status == output::ReadStatus::end_of_file) {
      output::unit_write(output::kUnitStdout, "");  // end the prompt's line before leaving
      output::stop_silent();
    }
    if (status == output::ReadStatus::error) {
      output::unit_write(output::kUnitStdout, "");
      output::unit_write(output::kUnitStdout, " *** Standard input holds no lines of text ***");
      output::stop_failed(output::ExitStatus::bad_input, "standard input holds no lines of text");
    }
    if (status == output::ReadStatus::too_long) {
      // Taken in part it would be another answer (another file name, another column).
      output::unit_write(output::kUnitStdout, "");
      output::unit_write(output::kUnitStdout,
                         " *** Line longer than " + std::to_string(dialogue::kPhysicalLength) +
                             " characters refused ***");
      continue;
    }
    // A line typed at a terminal was echoed there; one read from a pipe or file is shown here.
    if (dialogue::loc_batch()) output::unit_write(output::kUnitStdout, line);
    return line;
  }
}

}  // namespace zeltra::dbfile
