#include "dbfile/stdinline.h"

#include "output/failure.h"
#include "dialogue/input.h"
#include "output/units.h"

namespace zeltra::dbfile {

std::string read_stdin_line(std::string_view prompt) {
  output::unit_write(output::kUnitStdout, prompt, false);
  std::string line;
  if (output::unit_read(output::kUnitStdin, line) != output::ReadStatus::ok) {
    output::unit_write(output::kUnitStdout, "");  // end the prompt's line before leaving
    output::stop_silent();
  }
  // A line typed at a terminal was echoed there; one read from a pipe or file is shown here.
  if (dialogue::loc_batch()) output::unit_write(output::kUnitStdout, line);
  return line;
}

}  // namespace zeltra::dbfile
