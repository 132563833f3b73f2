/*
 * Builds one 131-column line from a message and field values, to be written to the terminal or
 * handed back as a prompt. Both tell and telld go through compose, which copies the message and
 * then calls tell_arr_out for each field; numeric elements get their text from setstr. The write
 * position is passed by reference through these calls, so each step continues where the last one
 * stopped. When a value does not fit, the line so far is written at once and composition goes on
 * from column 1 of the blanked buffer.
 */
#include "dialogue/tell.h"

#include <algorithm>
#include <array>
#include <string>

#include "output/conversions.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::dialogue {

namespace {

// Signed copy of the limit, so that sums with pos compare without turning unsigned.
constexpr int kLine = static_cast<int>(kTellLineLength);

// The composed line: 131 characters in the caller's buffer (or ours), next free position pos.
// pos may stand one past the end (132) when the line is full; characters beyond are dropped.
struct Line {
  std::span<char> c;
  // Refers to the caller's variable: each put and each restart moves the caller's position too.
  int& pos;

  void put(char ch) {
    // The buffer may be shorter than 131; pos then still advances, so the fit tests give the same
    // answers for a short buffer.
    if (pos >= 1 && pos <= kLine && static_cast<std::size_t>(pos) <= c.size())
      c[static_cast<std::size_t>(pos - 1)] = ch;
    if (pos <= kLine) ++pos;
  }
  void put(std::string_view s) {
    for (char ch : s) put(ch);
  }
  // The line so far, as the free-form writer gets it: its first pos characters.
  std::string_view first_pos() const {
    // Includes the free column at pos: after "x" pos is 2 and the view is "x" plus one blank. A
    // full line has pos 132 and is held to 131.
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(std::max(pos, 0)),
                                                 static_cast<std::size_t>(kLine), c.size()});
    return {c.data(), n};
  }
  // Writes the line so far and starts again at position 1 with a blank line.
  void flush_and_restart() {
    output::write_free(output::kUnitStdout, " ", first_pos());
    // Without this the tail of the longer old line would show behind shorter new text.
    std::fill(c.begin(), c.end(), ' ');
    pos = 1;
  }
};

void write_unrecognizable() {
  output::write_record(output::kUnitStdout, R"(/, "  *** TELL:  Type unrecognizable! ****", /)");
}

}  // namespace

// =============================================================================================
// Value texts

int setstr_i(std::int32_t value, std::span<char> result) {
  const std::string s = output::btd_string(value);
  // Cut to the space given; neither padding nor a terminator is added, so callers must use the
  // returned length.
  const std::size_t n = std::min(s.size(), result.size());
  std::copy_n(s.data(), n, result.begin());
  return static_cast<int>(n);
}

int setstr_l(std::int32_t value, std::span<char> result) {
  if (result.empty()) return 0;
  result[0] = value != 0 ? 'T' : 'F';
  return 1;
}

int setstr_r(float value, std::span<char> result, int digits) {
  const std::string s = output::encdx_display(value, digits);
  const std::size_t n = std::min(s.size(), result.size());
  std::copy_n(s.data(), n, result.begin());
  return static_cast<int>(n);
}

int setstr_c(std::complex<float> value, std::span<char> result, int digits) {
  std::string s = "(";
  s += output::encdx_display(value.real(), digits);
  s += ',';
  s += output::encdx_display(value.imag(), digits);
  s += ')';
  const std::size_t n = std::min(s.size(), result.size());
  std::copy_n(s.data(), n, result.begin());
  return static_cast<int>(n);
}

int setstr(const output::FieldRef& var, std::span<char> result, int type, int k) {
  if (result.size() > kTellValueLength) result = result.first(kTellValueLength);
  // Testing k < 1 first keeps a negative k from becoming a huge unsigned index.
  if (k < 1 || static_cast<std::size_t>(k) > var.elements(type)) return 0;
  switch (type) {
    case output::kTypeS:
    case output::kTypeA:
    case output::kTypeW:
      if (result.empty()) return 0;
      result[0] = output::getvals(var, k);
      return 1;
    case output::kTypeK:
      return setstr_l(output::getvalk(var, k), result);
    case output::kTypeL:
      return setstr_l(output::getvall(var, k), result);
    case output::kTypeM:
      return setstr_i(output::getvalm(var, k), result);
    case output::kTypeI:
      return setstr_i(output::getvali(var, k), result);
    case output::kTypeR:
      return setstr_r(output::getvalr(var, k), result, 6);
    case output::kTypeD:
      // The double goes through float first, so digits beyond float precision are not those of the
      // stored value.
      return setstr_r(output::narrow_to_float(output::getvald(var, k)), result, 8);
    case output::kTypeC:
      return setstr_c(output::getvalc(var, k), result, 5);
    default:
      return 0;
  }
}

// =============================================================================================
// Appending one field

void tell_arr_out(std::string_view code, const output::FieldRef& var, std::span<char> line_chars,
                  int& pos) {
  if (line_chars.size() > kTellLineLength) line_chars = line_chars.first(kTellLineLength);
  // The caller's pos is corrected in place: 0 becomes 1, and 200 becomes 132, the full-line
  // position.
  pos = std::clamp(pos, 1, kLine + 1);
  Line line{line_chars, pos};
  const output::FormatCode fc = output::parse_format_code(code);
  if (fc.type == output::kTypeNone) {
    write_unrecognizable();
    return;
  }
  // Only what the caller's storage holds is shown, whatever the count says.
  const int count = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(fc.count, 0)), var.elements(fc.type)));

  if (fc.type == output::kTypeS || fc.type == output::kTypeA) {
    char* text = var.chars();
    if (var.writable()) {
      for (int i = 0; i < count; ++i)
        if (text[i] == '\0') text[i] = ' ';
    }
    const int n = static_cast<int>(
        trim_right(std::string_view(text, static_cast<std::size_t>(count))).size());
    if (pos + n + 1 > kLine) line.flush_and_restart();
    // Read-only text was not changed above, so its NULs become blanks during the copy.
    for (int i = 0; i < n; ++i) line.put(text[i] == '\0' ? ' ' : text[i]);
    return;
  }

  std::array<char, kTellValueLength> value{};
  for (int k = 1; k <= count; ++k) {
    const int m = setstr(var, value, fc.type, k);
    // Reserves the opening bracket, the value and a two-character separator. With pos 120, a
    // 9-character value ends exactly at column 131; a 10-character one restarts the line. An array
    // split this way gets no second "[", since that is tied to k == 1.
    if (m + pos + 2 > kLine) line.flush_and_restart();
    if (count > 1 && k == 1) line.put('[');
    line.put(std::string_view(value.data(), static_cast<std::size_t>(m)));
    if (count > 1) line.put(k < count ? std::string_view(", ") : std::string_view("]"));
  }
}

// =============================================================================================
// Composing

namespace {

void compose(std::string_view message, std::span<const output::Field> fields, bool defaults,
             std::span<char> chars, int& pos) {
  std::fill(chars.begin(), chars.end(), ' ');
  const std::size_t len = std::min(message.size(), static_cast<std::size_t>(kLine));
  std::copy_n(message.data(), std::min(len, chars.size()), chars.begin());
  // Trailing blanks of the message count, so "Bins: " keeps its space before the value.
  pos = static_cast<int>(len) + 1;
  if (fields.empty()) return;
  Line line{chars, pos};
  if (defaults) {
    // A message of 130 or more characters leaves no room for defaults and stands alone.
    if (static_cast<int>(len) + 2 > kLine) return;
    line.put('{');
  }
  tell_arr_out(fields[0].code, fields[0].ref, chars, pos);
  for (std::size_t i = 1; i < fields.size(); ++i) {
    // From pos 130 on the remaining fields are left out; the notice appears when this happens at
    // the second field.
    if (pos + 2 > kLine) {
      if (i == 1)
        output::write_free(output::kUnitStdout, "TELL: (pos+2 .gt. len(line))", pos, kLine);
      break;
    }
    line.put(", ");
    tell_arr_out(fields[i].code, fields[i].ref, chars, pos);
  }
  // After a restart the brace closes the new line, whose "{" has already been written to the
  // terminal.
  if (defaults && pos + 1 <= kLine) line.put('}');
}

}  // namespace

void tell(std::string_view message, std::span<const output::Field> fields) {
  TellLine composed;
  int pos = 1;
  std::span<char> chars(composed.data(), composed.size());
  compose(message, fields, false, chars, pos);
  // An empty message without fields leaves pos at 1 and writes nothing.
  if (pos > 1) {
    Line line{chars, pos};
    output::write_free(output::kUnitStdout, " ", line.first_pos());
  }
}

void telld(std::string_view message, std::span<const output::Field> fields,
           std::span<char> result) {
  TellLine composed;
  int pos = 1;
  // Composed at full width first, so a short result cuts the copy but does not change where lines
  // break. After an overflow the result holds just the part since the last restart.
  compose(message, fields, true, std::span<char>(composed.data(), composed.size()), pos);
  std::fill(result.begin(), result.end(), ' ');
  std::copy_n(composed.data(), std::min(result.size(), composed.size()), result.begin());
}

}  // namespace zeltra::dialogue
