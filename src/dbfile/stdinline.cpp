#include "dbfile/stdinline.h"

#include "ask_lib/failure.h"
#include "ask_lib/input.h"
#include "ask_lib/units.h"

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
