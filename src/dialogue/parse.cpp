#include "dialogue/parse.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string_view>

#include "calc/eval.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::dialogue {

ParseState parse_state;

// ---------------------------------------------------------------------------------------------
// Scanning

namespace {

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

}  // namespace

void parse(std::string_view text) {
  ParseState& s = parse_state;
  const std::size_t n = std::min(text.size(), kParseLineLength);
  std::copy_n(text.data(), n, s.line.begin());
  std::fill(s.line.begin() + static_cast<std::ptrdiff_t>(n), s.line.end(), ' ');
  s.scan = 1;
}

void gettoken(std::span<char> line, std::string_view delims, std::string_view ignore, int& pos,
              int& start, int& end) {
  const int len = static_cast<int>(line.size());
  // Every character the scanner looks at is first blanked when it is an ignored one, so the
  // brackets of a shown array vanish wherever they stand.
  auto look = [&](int p) -> char {
    char& c = line[static_cast<std::size_t>(p - 1)];
    if (c != '\0' && in(ignore, c)) c = ' ';
    return c;
  };
  int p = std::max(pos, 1);
  while (p <= len && look(p) == ' ') ++p;

  if (p <= len && look(p) == '\'') {
    // Quoted: delimiters are ordinary characters; '' stands for one quote and is kept here.
    start = p + 1;
    int q = p + 1;
    int last = p;  // last non-blank inside, for a quote never closed
    for (;;) {
      if (q > len || look(q) == '\0') {
        end = last;
        p = q;
        break;
      }
      if (look(q) == '\'') {
        if (q + 1 <= len && look(q + 1) == '\'') {
          last = q + 1;
          q += 2;
          continue;
        }
        end = q - 1;
        p = q + 1;
        break;
      }
      if (look(q) != ' ') last = q;
      ++q;
    }
  } else {
    start = p;
    int q = p;
    int last = p - 1;
    while (q <= len) {
      const char c = look(q);
      if (c == '\0' || in(delims, c)) break;
      if (c != ' ') last = q;
      ++q;
    }
    end = last;
    p = q;
  }

  // One delimiter after the token is consumed; a second one encloses an empty token.
  while (p <= len && look(p) == ' ') ++p;
  if (p <= len && line[static_cast<std::size_t>(p - 1)] != '\0' &&
      in(delims, line[static_cast<std::size_t>(p - 1)]))
    ++p;
  pos = p;
}

std::string_view parse_next_token(bool use_ignore) {
  ParseState& s = parse_state;
  int start = 0;
  int end = 0;
  gettoken(s.line, s.delim.view(), use_ignore ? s.ignore.view() : std::string_view(), s.scan,
           start, end);
  if (end < start) return {};
  return {s.line.data() + (start - 1), static_cast<std::size_t>(end - start + 1)};
}

// ---------------------------------------------------------------------------------------------
// output::Field conversion

namespace {

// True when no token of the loaded line can be anything but empty from here on.
bool line_exhausted() {
  const ParseState& s = parse_state;
  for (int p = s.scan; p <= static_cast<int>(kParseLineLength); ++p) {
    const char c = s.line[static_cast<std::size_t>(p - 1)];
    if (c == '\0') return true;
    // Delimiters only enclose more empty tokens.
    if (c != ' ' && !s.ignore.contains(c) && !s.delim.contains(c)) return false;
  }
  return true;
}

// What is left of the loaded line from the scan position, without its leading and trailing
// blanks; the scan moves to the end. Empty when the rest is blank or begins with a quote (a
// quoted text stays one token, as typed before).
std::string_view rest_of_line() {
  ParseState& s = parse_state;
  const int len = static_cast<int>(kParseLineLength);
  int p = std::max(s.scan, 1);
  while (p <= len && s.line[static_cast<std::size_t>(p - 1)] == ' ') ++p;
  if (p > len || s.line[static_cast<std::size_t>(p - 1)] == '\'') return {};
  int end = p - 1;
  for (int q = p; q <= len; ++q) {
    const char c = s.line[static_cast<std::size_t>(q - 1)];
    if (c == '\0') break;
    if (c != ' ') end = q;
  }
  if (end < p) return {};
  s.scan = len + 1;
  return {s.line.data() + (p - 1), static_cast<std::size_t>(end - p + 1)};
}

void store_text(const output::Field& field, const output::FormatCode& fc, bool use_def,
                bool whole_rest) {
  std::string_view token = whole_rest && fc.type != output::kTypeW ? rest_of_line() : "";
  if (!token.empty()) {
    // The whole rest of the answer: a title with a comma stays one title.
  } else if (fc.type == output::kTypeW) {
    // One word: only a blank ends it, for this field alone. A local copy, not the save slot,
    // which a menu around this question is using.
    const CharSet saved = parse_state.delim;
    parse_state.delim = CharSet{{' '}, 1};
    token = parse_next_token(false);
    parse_state.delim = saved;
  } else {
    token = parse_next_token(false);
  }
  if (token.empty() && use_def) return;

  char* out = field.ref.writable() ? field.ref.chars() : nullptr;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(fc.count, 0)),
                                              field.ref.elements(fc.type));
  if (out == nullptr) return;
  std::size_t k = 0;
  for (std::size_t i = 0; i < token.size() && k < n; ++i) {
    out[k++] = token[i];
    if (token[i] == '\'' && i + 1 < token.size() && token[i + 1] == '\'') ++i;
  }
  std::fill(out + k, out + n, ' ');
}

// Evaluates one numeric token; false after the evaluator's message.
// What a numeric field's storage can hold. A value beyond it is refused with a message, so the
// question is asked again instead of storing an infinity or a clamped integer nobody typed.
const char* beyond_range(int type, double v) {
  switch (type) {
    case output::kTypeR:
    case output::kTypeC:
      return std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()
                 ? "a 32-bit real"
                 : nullptr;
    case output::kTypeM:
      return !(v >= -32768.5 && v < 32767.5) ? "a 16-bit integer" : nullptr;
    case output::kTypeI:
      return !(v >= -2147483648.5 && v < 2147483647.5) ? "a 32-bit integer" : nullptr;
    default:
      return nullptr;
  }
}

bool evaluate(std::string_view token, int type, double& value) {
  double v = 0.0;
  if (!calc::loc_eval(token, v)) return false;
  if (const char* what = beyond_range(type, v)) {
    output::write_record(output::kUnitStdout,
                         R"(" *** ASK:  ", A, " is beyond the range of ", A, " ***")", token, what);
    return false;
  }
  value = v;
  return true;
}

int count_of(std::string_view s, char c) {
  return static_cast<int>(std::count(s.begin(), s.end(), c));
}

// Complex elements read two tokens, real and imaginary part. The shown form "(re,im)" typed back
// leaves an unbalanced "(" on the real part and ")" on the imaginary part; those are dropped.
void store_complex(const output::Field& field, int k, bool use_def, int& err) {
  std::string_view re = parse_next_token(true);
  std::string_view im = parse_next_token(true);
  if (!re.empty() && re.front() == '(' && count_of(re, '(') > count_of(re, ')'))
    re = trim(re.substr(1));
  if (!im.empty() && im.back() == ')' && count_of(im, ')') > count_of(im, '('))
    im = trim(im.substr(0, im.size() - 1));

  std::complex<float> z = getvalc(field.ref, k);
  bool ok = true;
  double v = 0.0;
  if (re.empty()) {
    if (!use_def) z.real(output::narrow_to_float(parse_state.default_val));
  } else if (evaluate(re, output::kTypeC, v)) {
    z.real(output::narrow_to_float(v));
  } else {
    ok = false;
  }
  if (im.empty()) {
    if (!use_def) z.imag(0.0F);
  } else if (evaluate(im, output::kTypeC, v)) {
    z.imag(output::narrow_to_float(v));
  } else {
    ok = false;
  }
  setvalc(z, field.ref, k);  // the part that did convert keeps its new value
  if (!ok) err = 1;
}

}  // namespace

namespace {

void parse_field(const output::Field& field, bool use_def, bool last, int& err) {
  err = 0;
  const output::FormatCode fc = output::parse_format_code(field.code);
  if (output::is_text_type(fc.type)) {
    store_text(field, fc, use_def, last);
    return;
  }
  // Numeric, or an unrecognised letter (tokens consumed and evaluated, nothing stored).
  const std::size_t held = field.ref.elements(fc.type);
  for (int k = 1; k <= fc.count; ++k) {
    // Past the storage and the end of the answer nothing more can happen: a huge count must
    // not spin through empty tokens.
    if (static_cast<std::size_t>(k) > held && line_exhausted()) break;
    if (fc.type == output::kTypeC) {
      store_complex(field, k, use_def, err);
      continue;
    }
    const std::string_view token = parse_next_token(true);
    if (token.empty()) {
      if (!use_def) setvalue(parse_state.default_val, field.ref, fc.type, k);
      continue;
    }
    double v = 0.0;
    if (evaluate(token, fc.type, v)) {
      setvalue(v, field.ref, fc.type, k);
    } else {
      err = 1;
    }
  }
}

}  // namespace

void parsevalue(const output::Field& field, bool use_def, int& err) {
  parse_field(field, use_def, false, err);
}

void parselast(const output::Field& field, bool use_def, int& err) {
  parse_field(field, use_def, true, err);
}

bool parse_fields(std::string_view text, std::span<const output::Field> fields, bool use_def) {
  parse(text);
  int err = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i + 1 < fields.size())
      parsevalue(fields[i], use_def, err);
    else
      parselast(fields[i], use_def, err);
    if (err != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Settings

void parse_set_default(double d) { parse_state.default_val = d; }
void parse_set_defaultd(double d) { parse_state.default_val = d; }

namespace {

void add_to(CharSet& set, char c) {
  if (set.contains(c)) return;
  if (set.count < static_cast<int>(set.chars.size())) {
    set.chars[static_cast<std::size_t>(set.count++)] = c;
  } else {
    set.chars.back() = c;
  }
}

// Removes c; `keep_one` leaves the last remaining character in place.
void delete_from(CharSet& set, char c, bool keep_one) {
  const auto at = set.view().find(c);
  if (at == std::string_view::npos) return;
  if (keep_one && set.count <= 1) return;
  std::copy(set.chars.begin() + static_cast<std::ptrdiff_t>(at) + 1,
            set.chars.begin() + set.count, set.chars.begin() + static_cast<std::ptrdiff_t>(at));
  --set.count;
  set.chars[static_cast<std::size_t>(set.count)] = '\0';
}

void set_to(CharSet& set, std::string_view chars) {
  set = CharSet{};
  const std::size_t n = std::min(chars.size(), set.chars.size());
  std::copy_n(chars.data(), n, set.chars.begin());
  set.count = static_cast<int>(n);
}

}  // namespace

void parse_add_delim(char c) { add_to(parse_state.delim, c); }
void parse_delete_delim(char c) { delete_from(parse_state.delim, c, true); }
void parse_set_delims(std::string_view chars) { set_to(parse_state.delim, chars); }
void parse_push_delims(std::string_view chars) {
  parse_state.saved_delim = parse_state.delim;
  set_to(parse_state.delim, chars);
}
void parse_pop_delims() { parse_state.delim = parse_state.saved_delim; }

void parse_add_ignore(char c) { add_to(parse_state.ignore, c); }
void parse_delete_ignore(char c) { delete_from(parse_state.ignore, c, false); }
void parse_set_ignore(std::string_view chars) { set_to(parse_state.ignore, chars); }
void parse_push_ignore(std::string_view chars) {
  parse_state.saved_ignore = parse_state.ignore;
  set_to(parse_state.ignore, chars);
}
void parse_pop_ignore() { parse_state.ignore = parse_state.saved_ignore; }

void parse_write_ignore() {
  output::write_free(output::kUnitStdout, "ASK ignored characters are now [",
                     parse_state.ignore.view(), "]");
}

void parse_write_delims() {
  output::write_free(output::kUnitStdout, "ASK delimiters are now [", parse_state.delim.view(),
                     "]");
}

}  // namespace zeltra::dialogue
