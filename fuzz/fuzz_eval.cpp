// Feeds arbitrary bytes to the expression evaluator.
//
// Each line of the input is one text for `eval`, so an input is a short calculator session:
// assignments are taken, and the variable table starts nearly full so that new names soon meet
// the full table. An input starting with "#" also lists the table, which puts whatever values
// the session made (NaN, infinities, subnormals) through the G25.17 listing. Terminal output is
// captured and thrown away.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ask_lib/eval.h"
#include "ask_lib/evaltab.h"
#include "ask_lib/units.h"

namespace {

using namespace zeltra::ask;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string terminal;
  static const bool captured = (unit6_capture(&terminal), true);
  (void)captured;
  terminal.clear();
  const EvalTab& start = nearly_full_table();
  evaltab_reset();
  evalinit();
  evaltab = start;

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
  if (!input.empty() && input[0] == '#') evaldump();
  return 0;
}
