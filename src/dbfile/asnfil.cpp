#include "dbfile/asnfil.h"

#include <algorithm>
#include <string>

#include "output/text.h"
#include "output/units.h"
#include "dbfile/stdinline.h"

namespace zeltra::dbfile {

void asnfil(std::int32_t unit, char mode, std::int32_t& status) {
  for (;;) {
    const Text<80> name(read_stdin_line(" Enter FileName > "));
    // Leading blanks are not part of a typed name.
    const std::string_view trimmed = trim_left(name.trimmed());
    output::unit_close(unit);
    if (mode == 'R') {
      if (!trimmed.empty() && output::unit_open(unit, trimmed, "OLD")) break;
    } else if (mode == 'U') {
      // A file that cannot be written is asked again too: opened for reading only, the first
      // record written to it would end the program.
      if (!trimmed.empty() && output::unit_open_result(unit, trimmed)) break;
    } else {
      break;  // nothing to open: asking again could never succeed
    }
  }
  status = 0;
}

}  // namespace zeltra::dbfile
