// Feeds arbitrary lines, as typed at the terminal, to a short dialogue: a menu with arguments,
// questions with and without defaults, a text, integers, a complex value and a yes/no question.
// Command lines are part of the input (continuations, comments, message lines, calculator mode,
// backslash commands, loops, suspension), except those that would reach outside the process:
// shell lines ("$"), indirect files and recordings ("@", which also covers "@+" and "@#") and
// typed files ("\T") start with another character instead. Every question must return, and
// nothing may be read or written out of bounds. Terminal output is captured and dropped.
#include <unistd.h>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/units.h"

namespace {

using namespace zeltra;

// A menu with a blank entry, so that the empty answer at the end of the input chooses it.
constexpr std::string_view kMenu =
    "COMPLEX DATA    TIME_RNGFREQBINSY_VALUE LAPLACE APODIZE QUADRATUFLATTEN         "
    "FFT(GO) QUIT    ";

std::string typed_lines(std::string_view input) {
  std::string text;
  text.reserve(input.size() + 1);
  bool line_start = true;
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (line_start) {
      if (c == '$' || c == '@') c = '!';
      if (c == '\\' && i + 1 < input.size() && (input[i + 1] == 'T' || input[i + 1] == 't')) {
        c = '!';
      }
    }
    text += c;
    line_start = c == '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string terminal;
  static const bool ready = [] {
    output::unit6_capture(&terminal);
    return true;
  }();
  (void)ready;
  terminal.clear();
  dialogue::input_reset();
  dialogue::input_force_batch(0);  // interactive: the end of the input is an empty answer
  dialogue::parse_state = dialogue::ParseState{};
  dialogue::cmli_settings = dialogue::CmliSettings{};
  output::unit5_feed(typed_lines(std::string_view(reinterpret_cast<const char*>(data), size)));

  int icmd = 0;
  std::array<float, 4> args{};
  dialogue::cmli1("FFT: ", 12, -8, kMenu, icmd, "4R", args);
  float lo = 0.5F, hi = 8.0F;
  dialogue::ask2d("Range? ", "R", lo, "R", hi);
  Text<80> title("old title");
  int nch = 0;
  dialogue::ask1s("Title: ", "80A", title, nch);
  std::array<std::int32_t, 3> bins{};
  dialogue::ask1("Bins? ", "3I", bins);
  std::complex<float> z{1.0F, 2.0F};
  dialogue::ask1d("Frame? ", "C", z);
  std::array<std::int16_t, 2> small{};
  dialogue::ask1("Small? ", "2M", small);
  dialogue::ask_if("Again? ");

  output::unit5_unfeed();
  dialogue::input_reset();
  terminal.clear();
  return 0;
}
