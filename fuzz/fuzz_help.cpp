// Feeds arbitrary help files and topic answers to the help reader.
//
// The input is split into three parts: its first line is the starting topic, the lines up to a
// line "%%" are the help file, and the lines after it are the answers typed at the "topic?"
// prompts (without a "%%" line the whole rest is the file and no answer is typed: the end of
// input leaves the dialogue). Bytes are left as they come: NULs, bytes above 127, carriage
// returns, digits of any level, lines longer than the reader keeps.
// The reader must come back from the end of input at any level, having opened the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogue/help.h"
#include "dialogue/input.h"
#include "output/text.h"
#include "output/units.h"

namespace {

using namespace zeltra;

const std::string& scratch_directory() {
  static const std::string dir = [] {
    std::string d = "/tmp/fuzz_help_" + std::to_string(::getpid());
    (void)!std::system(("mkdir -p " + d).c_str());
    return d;
  }();
  return dir;
}

// The answers as lines; after them the end of input, which ends the dialogue at every level (an
// abbreviation that fits several topics runs the dialogue below each of them in turn, so no
// number of empty answers is sure to leave it).
std::string answer_lines(std::string_view answers) {
  std::string lines(answers);
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string terminal;
  static const bool ready = [] {
    dialogue::input_force_batch(0);  // the help reader works only for a person at the terminal
    output::unit6_capture(&terminal);
    return true;
  }();
  (void)ready;
  terminal.clear();
  dialogue::input_reset();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string_view topic = input.substr(0, eol);
  std::string_view file_text, answers;
  if (eol != std::string_view::npos) {
    file_text = input.substr(eol + 1);
    const std::size_t sep = file_text.find("\n%%\n");
    if (sep != std::string_view::npos) {
      answers = file_text.substr(sep + 4);
      file_text = file_text.substr(0, sep + 1);
    }
  }

  const std::string file = scratch_directory() + "/fuzz.hlp";
  std::FILE* fp = std::fopen(file.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(file_text.data(), 1, file_text.size(), fp);
  std::fclose(fp);

  output::unit5_feed(answer_lines(answers));
  dialogue::help(scratch_directory(), "fuzz", topic);

  if (terminal.find("help-unx: " + file) == std::string::npos) std::abort();
  output::unit5_unfeed();
  return 0;
}
