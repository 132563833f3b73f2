#include "dbfile/asnfil.h"

#include <algorithm>
#include <string>

#include "dialogue/input.h"
#include "output/failure.h"
#include "output/record.h"
#include "output/text.h"
#include "output/units.h"
#include "dbfile/stdinline.h"

namespace zeltra::dbfile {

void asnfil(std::int32_t unit, char mode, std::int32_t& status) {
  for (;;) {
    // The name whole, as typed: a name cut short would open, or overwrite, another file.
    const std::string line = read_stdin_line(" Enter FileName > ");
    // Leading blanks are not part of a typed name.
    const std::string name(trim(line));
    output::unit_close(unit);
    if (mode != 'R' && mode != 'U') break;  // nothing to open: asking again could never succeed
    if (name.empty()) continue;
    std::string error;
    // A table is read only from a regular file. A file that cannot be written is asked again
    // too: opened for reading only, the first record written to it would end the program.
    const bool opened = mode == 'R' ? output::unit_open_regular(unit, name, &error)
                                    : output::unit_open_result(unit, name, &error);
    if (opened) break;
    output::write_record(output::kUnitStdout, R"(" *** Could not open file ", A, ": ", A)", name,
                         error);
    // In a script the next line is no second try at the name but whatever the script does next:
    // taken as a file name, it would be written as one. The session stops instead.
    if (dialogue::loc_batch())
      output::stop_failed(output::ExitStatus::bad_input,
                          "file \"" + name + "\" cannot be opened: " + error);
  }
  status = 0;
}

}  // namespace zeltra::dbfile
