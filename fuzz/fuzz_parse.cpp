// Feeds arbitrary answer lines and format codes to the answer tokenizer.
//
// Input layout: the first line holds up to four format codes separated by "|" (for example
// "2R|80A|I"), the second line (optional) up to four extra delimiters and ignored characters
// separated by "|", and the rest is the answer line. Each field is filled from the answer with
// `parsevalue`, into storage of the width its type letter names and a fixed size, so a count
// larger than the storage must be cut, never written past. gettoken is also walked over the
// whole line with the current sets. Terminal output (evaluator messages) is captured and
// dropped.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/field.h"
#include "dialogue/parse.h"
#include "output/units.h"

namespace {

using namespace zeltra::output;
using namespace zeltra::dialogue;

struct Storage {
  zeltra::Text<80> text;
  std::array<std::int16_t, 4> i16{};
  std::array<std::int32_t, 4> i32{};
  std::array<float, 4> r{};
  std::array<double, 4> d{};
  std::array<std::complex<float>, 2> c{};
};

FieldRef storage_for(int type, Storage& s) {
  switch (type) {
    case kTypeK:
    case kTypeM:
      return FieldRef(s.i16);
    case kTypeL:
    case kTypeI:
      return FieldRef(s.i32);
    case kTypeR:
      return FieldRef(s.r);
    case kTypeD:
      return FieldRef(s.d);
    case kTypeC:
      return FieldRef(s.c);
    default:
      return FieldRef(s.text);
  }
}

std::string_view next_line(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string sink;
  unit6_capture(&sink);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view codes = next_line(rest);
  std::string_view sets = next_line(rest);

  parse_set_delims(",");
  parse_set_ignore("[]");
  if (!sets.empty() && sets.size() <= 16) {
    bool ignore_part = false;
    for (char ch : sets) {
      if (ch == '|') {
        ignore_part = true;
      } else if (ignore_part) {
        parse_add_ignore(ch);
      } else {
        parse_add_delim(ch);
      }
    }
  }

  Storage s;
  parse(rest);
  int fields = 0;
  while (fields < 4) {
    const std::size_t bar = codes.find('|');
    std::string_view code = codes.substr(0, bar);
    const FormatCode fc = parse_format_code(code);
    Field field{code, storage_for(fc.type, s)};
    int err = 0;
    parsevalue(field, (fields % 2) == 1, err);
    ++fields;
    if (bar == std::string_view::npos) break;
    codes.remove_prefix(bar + 1);
  }

  // Walk the tokens of the whole line: the scan must advance (up to a NUL, which ends the
  // text) and every token must lie inside the line.
  std::array<char, kParseLineLength> line{};
  line.fill(' ');
  const std::size_t n = rest.size() < line.size() ? rest.size() : line.size();
  for (std::size_t i = 0; i < n; ++i) line[i] = rest[i];
  int pos = 1;
  for (std::size_t guard = 0; guard <= line.size() + 1 && pos <= static_cast<int>(line.size());
       ++guard) {
    int start = 0, end = 0;
    const int before = pos;
    gettoken(line, parse_state.delim.view(), parse_state.ignore.view(), pos, start, end);
    if (pos <= before) {
      // A NUL ends the text the way the end of the line does; anywhere else the scan must move.
      if (pos >= 1 && pos <= static_cast<int>(line.size()) && line[pos - 1] == '\0') break;
      __builtin_trap();
    }
    if (end >= start && (start < 1 || end > static_cast<int>(line.size()))) __builtin_trap();
  }
  sink.clear();
  return 0;
}
