// Feeds arbitrary bytes to the expression evaluator.
//
// Each line of the input is one text for `eval`, so an input is a short calculator session:
// assignments are taken, and the variable table starts nearly full so that new names soon meet
// the full table. The first byte picks an epilogue:
//   "#"  lists the table, which puts whatever values the session made (NaN, infinities,
//        subnormals) through the G25.17 listing;
//   "@"  writes the rest of the input to a variable file and loads it (evalload);
//   ">"  starts from the constants alone, saves the table (both forms), loads each file into an
//        empty table and requires every finite value back bit for bit.
// Terminal output is captured and thrown away.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "calc/eval.h"
#include "calc/evaltab.h"
#include "output/units.h"

namespace {

using namespace zeltra::output;
using namespace zeltra::calc;

constexpr int kPrefilled = 250;  // with E and PI, four new names fill the table

const EvalTab& nearly_full_table() {
  static const EvalTab table = [] {
    evaltab_reset();
    evalinit();
    for (int i = 0; evaltab.count < kPrefilled; ++i) {
      const std::string name = "v" + std::to_string(i);
      evaldefine(name, 0.5 * i - 7.0, static_cast<int>(name.size()));
    }
    return evaltab;
  }();
  return table;
}

std::string scratch_file() {
  static const std::string name = "/tmp/fuzz_eval_" + std::to_string(::getpid()) + ".var";
  return name;
}

void load_text(std::string_view text) {
  const std::string file = scratch_file();
  std::FILE* fp = std::fopen(file.c_str(), "wb");
  if (!fp) return;
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fclose(fp);
  evalload(file, static_cast<int>(file.size()));
}

// Values that are not finite have no number text to be written as; they are left out.
void save_and_load_back() {
  for (int i = evaltab.count - 1; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    if (!std::isfinite(evaltab.values[k])) {
      const zeltra::Text<kEvalNameLength> name = evaltab.names[k];
      evalclear(name.view(), static_cast<int>(kEvalNameLength));
    }
  }
  const EvalTab saved = evaltab;
  const std::string file = scratch_file();
  for (int form : {0, 1}) {
    evalsave(file, form, static_cast<int>(file.size()));
    evaltab_reset();
    evalload(file, static_cast<int>(file.size()));
    for (int i = 0; i < saved.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      double v = 0.0;
      const zeltra::Text<kEvalNameLength>& name = saved.names[k];
      if (!evallookup(name.view(), v, static_cast<int>(kEvalNameLength)) ||
          std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(saved.values[k])) {
        std::fprintf(stderr, "variable %.32s did not come back from form %d\n", name.data(), form);
        __builtin_trap();
      }
    }
    evaltab = saved;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string terminal;
  static const bool captured = (unit6_capture(&terminal), true);
  (void)captured;
  terminal.clear();
  const EvalTab& start = nearly_full_table();
  evaltab_reset();
  evalinit();
  const bool round_trip = size > 0 && data[0] == '>';
  if (!round_trip) evaltab = start;  // a round trip checks the session's own variables only

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  while (from <= input.size()) {
    std::size_t to = input.find('\n', from);
    if (to == std::string_view::npos) to = input.size();
    const std::string_view line = input.substr(from, to - from);
    double value = 0.0;
    eval(line, value, static_cast<int>(line.size()));
    from = to + 1;
  }
  if (input.empty()) return 0;
  switch (input[0]) {
    case '#': evaldump(); break;
    case '@': load_text(input.substr(1)); break;
    case '>': save_and_load_back(); break;
    default: break;
  }
  return 0;
}
