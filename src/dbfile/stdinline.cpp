#include "dbfile/stdinline.h"

#include "output/failure.h"
#include "dialogue/input.h"
#include "output/units.h"

namespace zeltra::dbfile {

std::string read_stdin_line(std::string_view prompt) {
  ask::unit_write(ask::kUnitStdout, prompt, false);
  std::string line;
  if (ask::unit_read(ask::kUnitStdin, line) != ask::ReadStatus::ok) {
    ask::unit_write(ask::kUnitStdout, "");  // end the prompt's line before leaving
    ask::stop_silent();
  }
  // A line typed at a terminal was echoed there; one read from a pipe or file is shown here.
  if (ask::loc_batch()) ask::unit_write(ask::kUnitStdout, line);
  return line;
}

}  // namespace zeltra::dbfile
