// zeltra: Fourier analysis of muon-spin-rotation time spectra. Every input comes at the
// program's prompts; the only arguments it knows are --help and --version, which answer and end
// the program before anything else happens (no banner, no print file). Any other argument is
// refused with the usage on the error stream and status 2, before anything is written.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>

#include "dialogue/help_dir.h"
#include "driver/session.h"
#include "driver/signals.h"
#include "driver/state.h"
#include "output/record.h"
#include "output/units.h"

namespace {

using zeltra::output::kUnitStdout;
using zeltra::output::write_record;

constexpr std::string_view kUsageLine = "Usage: zeltra [--help | --version]";

void usage() {
  write_record(
      kUnitStdout,
      R"(A, /,)"
      R"("Fourier analysis of muon-spin-rotation (muSR) time spectra.", /, /,)"
      R"("Start zeltra in the directory where the results should go (the print file", /,)"
      R"("FFT.PRT is written there) and answer its prompts: DATA loads a run (PIK,", /,)"
      R"("PSI-BIN or muon NeXus) or a DB table, FFT(GO) transforms it, the SEE menu", /,)"
      R"("shows the peaks, plots, files.  Type ?? at any prompt for help, ? at a menu", /,)"
      R"("for its commands.  With standard input from a file the session runs in batch", /,)"
      R"("mode: zeltra < session.cmd", /, /,)"
      R"("Help files: ", A, /,)"
      R"fields("(the environment variable KOVHELP names another directory)")fields",
      kUsageLine, zeltra::dialogue::help_directory());
}

// An argument the program does not know: said on the error stream with the usage line (the
// standard output may be a transcript being kept), status 2 as for any misuse of a command.
int refuse(std::string_view arg) {
  const std::string text = "zeltra: unknown argument \"" + std::string(arg) + "\"\n" +
                           std::string(kUsageLine) + "\n(zeltra --help says more)\n";
  std::fputs(zeltra::output::encode_text(text).c_str(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Texts for people are written in the charset of the user's locale.
  zeltra::output::set_text_charset(zeltra::output::locale_charset());
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help") {
      usage();
      return 0;
    }
    if (arg == "--version") {
      write_record(kUnitStdout, R"("zeltra ", A)", std::string_view(ZELTRA_VERSION));
      return 0;
    }
    return refuse(arg);
  }
  // The character classes of the user's locale only, so that the line editor measures and
  // edits UTF-8 input by characters; numbers are read and written in the C locale throughout.
  std::setlocale(LC_CTYPE, "");
  zeltra::driver::install_signal_handlers();
  // The one session of the run, handed to everything that works on it.
  zeltra::driver::Session session;
  zeltra::driver::startup(session);
  zeltra::driver::run_session(session);
}
