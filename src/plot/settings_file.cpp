// Saving and loading the plot settings.
#include "plot/settings_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "output/conversions.h"
#include "output/field.h"
#include "output/record.h"
#include "output/units.h"
#include "plot/plotstate.h"

namespace zeltra::plot {
namespace {

// Written as the first record by save_plot_settings and required there by load_plot_settings,
// which compares it after trimming, so the blank that 1X puts in front does not matter. Changing
// the text makes files already saved unreadable.
constexpr std::string_view kHeader = "ZELTRA DOPLOT settings";

// A free unit for the few moments the file is open: 79 and below, clear of the indirect
// command files (82 downwards) as far as possible.
int free_unit() {
  // Both callers take a result of 0 to mean that no unit is free.
  return output::unit_first_free(79, 1);
}

// The settings as one value, so a file is checked completely before anything changes.
struct AllSettings {
  LDoplotPar l;
  RDoplotPar r;
  int font;
  bool publish;
  Text<kTitleLength> title;
  int ntitle;
  Text<kXLabelLength> xlabel;
  int nxlabel;
  Text<kYLabelLength> ylabel;
  int nylabel;
  Text<kCaptionLength> caption;
  int ncaption;
  float caption_height, caption_angle, caption_x, caption_y;
};

// The values are matched to the members of AllSettings by position. Keep the two lists in the same
// order: swapping neighbours of one type, such as caption_x and caption_y, would still compile.
AllSettings current() {
  const DoplotPrivate& p = doplot_private;
  return {l_doplot_par, r_doplot_par, p.font, p.publish, p.title, p.ntitle, p.xlabel, p.nxlabel,
          p.ylabel, p.nylabel, p.caption, p.ncaption, p.caption_height, p.caption_angle,
          p.caption_x, p.caption_y};
}

// The counterpart of current(), but member by member: a member added to AllSettings and left out
// here would be read and checked, then lost.
void install(const AllSettings& s) {
  DoplotPrivate& p = doplot_private;
  l_doplot_par = s.l;
  r_doplot_par = s.r;
  p.font = s.font;
  p.publish = s.publish;
  p.title = s.title;
  p.ntitle = s.ntitle;
  p.xlabel = s.xlabel;
  p.nxlabel = s.nxlabel;
  p.ylabel = s.ylabel;
  p.nylabel = s.nylabel;
  p.caption = s.caption;
  p.ncaption = s.ncaption;
  p.caption_height = s.caption_height;
  p.caption_angle = s.caption_angle;
  p.caption_x = s.caption_x;
  p.caption_y = s.caption_y;
}

// One of the two pointers is set in each row and the other is null. Readers of the table test
// `flag` first and fall back to flag_in_settings.
struct FlagKey {
  std::string_view key;
  bool AllSettings::*flag_in_settings;  // publish
  bool LDoplotPar::*flag;
};

struct NumberKey {
  std::string_view key;
  float RDoplotPar::*value;   // or null for the caption numbers
  float AllSettings::*caption;
  float least;                // smallest value accepted
  bool strictly_above;        // the value must be above `least`
};

// Minus infinity where floats have one, so `v >= kAny` holds for every finite number and such a
// row sets no lower limit.
constexpr float kAny = -HUGE_VALF;

// Saving and loading both walk this table, so a new row is enough to have a flag written and read.
// The row order is the order in the saved file; loading accepts any order.
const FlagKey kFlags[] = {
    {"XAXIS", nullptr, &LDoplotPar::xaxis}, {"YAXIS", nullptr, &LDoplotPar::yaxis},
    {"LABELS", nullptr, &LDoplotPar::labels}, {"TERSE", nullptr, &LDoplotPar::terse},
    {"LOGX", nullptr, &LDoplotPar::logx},   {"LOGY", nullptr, &LDoplotPar::logy},
    {"INVX", nullptr, &LDoplotPar::invx},   {"INVY", nullptr, &LDoplotPar::invy},
    {"PUBLISH", &AllSettings::publish, nullptr},
};

// The limits differ at zero: XSIZE = 0 is refused because the value must lie above 0, while
// CAPTION_HEIGHT = 0 passes, its limit being inclusive.
const NumberKey kNumbers[] = {
    {"XTIC", &RDoplotPar::xtic, nullptr, kAny, false},
    {"YTIC", &RDoplotPar::ytic, nullptr, kAny, false},
    {"XMIN", &RDoplotPar::xmin, nullptr, kAny, false},
    {"XMAX", &RDoplotPar::xmax, nullptr, kAny, false},
    {"YMIN", &RDoplotPar::ymin, nullptr, kAny, false},
    {"YMAX", &RDoplotPar::ymax, nullptr, kAny, false},
    {"XSIZE", &RDoplotPar::xsize, nullptr, 0.0f, true},
    {"YSIZE", &RDoplotPar::ysize, nullptr, 0.0f, true},
    {"XMARG", &RDoplotPar::xmarg, nullptr, kAny, false},
    {"YMARG", &RDoplotPar::ymarg, nullptr, kAny, false},
    {"CHSIZ", &RDoplotPar::chsiz, nullptr, 0.02f, false},
    {"PTSIZ", &RDoplotPar::ptsiz, nullptr, 0.0f, true},
    {"CAPTION_HEIGHT", nullptr, &AllSettings::caption_height, 0.0f, false},
    {"CAPTION_ANGLE", nullptr, &AllSettings::caption_angle, kAny, false},
    {"CAPTION_X", nullptr, &AllSettings::caption_x, kAny, false},
    {"CAPTION_Y", nullptr, &AllSettings::caption_y, kAny, false},
};

// Accepts a number only if it fills the whole trimmed text; `value` is left alone on failure. The
// copy into a string gives strtod the terminating null that a string_view need not have.
bool parse_number(std::string_view text, float& value) {
  const std::string t(trim(text, kWhiteSpace));
  if (t.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left from an
  // earlier call would make a good number look out of range.
  errno = 0;
  const double d = std::strtod(t.c_str(), &end);
  // The end test refuses "1.5abc"; the finite test refuses "inf" and "nan", which strtod itself
  // accepts.
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(d)) return false;
  // The number must be a float. The largest float written with nine digits (as a saved file
  // holds it) lies a little above it as a double and rounds back to it, so the rounding
  // decides, not a comparison; it is done without the conversion, which beyond the range of a
  // float would be undefined.
  const float f = output::narrow_to_float(d);
  // A number such as 1e39 fits a double but not a float, so it passes the test above and is caught
  // here.
  if (!std::isfinite(f)) return false;
  value = f;
  return true;
}

// The spellings are matched exactly, so "True" is refused; `flag` is then left as it was.
bool parse_flag(std::string_view text, bool& flag) {
  const std::string_view t = trim(text, kWhiteSpace);
  if (t == "T" || t == "t" || t == "TRUE" || t == "true") {
    flag = true;
    return true;
  }
  if (t == "F" || t == "f" || t == "FALSE" || t == "false") {
    flag = false;
    return true;
  }
  return false;
}

// The length is measured on the field after the assignment, not on `value`, so it describes what
// the field really holds.
template <std::size_t N>
void set_text(Text<N>& field, int& length, std::string_view value) {
  field.assign(value);
  length = static_cast<int>(field.trimmed_length());
}

// One "KEY = value" line into s; false when the line is not a good setting.
bool apply_line(std::string_view line, AllSettings& s) {
  // The first "=" splits the line, so a text may contain more of them: "TITLE = a = b" gives the
  // text "a = b".
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = trim(line.substr(0, eq), kWhiteSpace);
  std::string_view raw = line.substr(eq + 1);
  if (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);  // the blank after "="
  for (const FlagKey& f : kFlags) {
    if (key != f.key) continue;
    bool v = false;
    if (!parse_flag(raw, v)) return false;
    if (f.flag) s.l.*f.flag = v;
    else s.*f.flag_in_settings = v;
    return true;
  }
  for (const NumberKey& n : kNumbers) {
    if (key != n.key) continue;
    float v = 0.0f;
    if (!parse_number(raw, v)) return false;
    // Written as negated comparisons so that a value which does not compare, a NaN, would be
    // refused as well.
    if (n.strictly_above ? !(v > n.least) : !(v >= n.least)) return false;
    if (n.value) s.r.*n.value = v;
    else s.*n.caption = v;
    return true;
  }
  if (key == "FONT") {
    float v = 0.0f;
    // FONT is parsed as a number, so "2.0" is accepted and "2.5" is not. The range is checked
    // before the conversion to int below.
    if (!parse_number(raw, v) || v != std::floor(v) || v < 1.0f || v > 4.0f) return false;
    s.font = static_cast<int>(v);
    return true;
  }
  // Texts keep their leading blanks; trailing blanks carry no meaning.
  const std::string_view text = trim_right(raw, kWhiteSpace);
  // The comma operator stores the text and then yields true: any text is accepted, an empty one
  // included.
  if (key == "TITLE") return set_text(s.title, s.ntitle, text), true;
  if (key == "XLABEL") return set_text(s.xlabel, s.nxlabel, text), true;
  if (key == "YLABEL") return set_text(s.ylabel, s.nylabel, text), true;
  if (key == "CAPTION") return set_text(s.caption, s.ncaption, text), true;
  // An unknown key counts as a bad line, which makes load_plot_settings give up the whole file.
  return false;
}

// The "=" travels as part of the label, since apply_line needs it to find the key.
void write_number(int unit, std::string_view key, float v) {
  std::string k(key);
  k += " =";
  output::write_free(unit, k, v);
}

void write_flag(int unit, std::string_view key, bool v) {
  // 1X puts a blank before the key, which apply_line trims away; T and F are among the spellings
  // parse_flag accepts.
  output::write_record(unit, R"(1X, A, " = ", A)", key, v ? "T" : "F");
}

// Leading blanks of the text survive a save and a load, because apply_line removes just the one
// blank that follows the "=".
void write_text(int unit, std::string_view key, std::string_view v) {
  output::write_record(unit, R"(1X, A, " = ", A)", key, v);
}

}  // namespace

bool save_plot_settings(std::string_view file_name) {
  const std::string name(trim(file_name, kWhiteSpace));
  const int unit = free_unit();
  // This message stands when `unit` is 0, because the test below then stops before unit_open can
  // supply its own.
  std::string error = "no free unit";
  if (unit == 0 || !output::unit_open(unit, name, "UNKNOWN", &error)) {
    output::write_record(output::kUnitStdout,
                         R"(" *** Could not write plot settings to ", A, ": ", A)", name, error);
    return false;
  }
  const AllSettings s = current();
  output::write_record(unit, R"(1X, A)", kHeader);
  for (const FlagKey& f : kFlags) write_flag(unit, f.key, f.flag ? s.l.*f.flag : s.*f.flag_in_settings);
  for (const NumberKey& n : kNumbers) write_number(unit, n.key, n.value ? s.r.*n.value : s.*n.caption);
  output::write_free(unit, "FONT =", s.font);
  // Each text is cut to its stored length, so whatever the field holds beyond that is not written.
  write_text(unit, "TITLE", s.title.view().substr(0, static_cast<std::size_t>(s.ntitle)));
  write_text(unit, "XLABEL", s.xlabel.view().substr(0, static_cast<std::size_t>(s.nxlabel)));
  write_text(unit, "YLABEL", s.ylabel.view().substr(0, static_cast<std::size_t>(s.nylabel)));
  write_text(unit, "CAPTION", s.caption.view().substr(0, static_cast<std::size_t>(s.ncaption)));
  output::unit_close(unit);
  output::write_record(output::kUnitStdout, R"(" Plot settings saved in ", A)", name);
  return true;
}

bool load_plot_settings(std::string_view file_name) {
  const std::string name(trim(file_name, kWhiteSpace));
  const int unit = free_unit();
  std::string error = "no free unit";
  if (unit == 0 || !output::unit_open(unit, name, "OLD", &error)) {
    output::write_record(
        output::kUnitStdout,
        R"(" *** Could not read plot settings from ", A, ": ", A, "; settings unchanged.")", name,
        error);
    return false;
  }
  // Starting from the settings in force is what lets keys missing from the file keep their values.
  // Lines change this copy alone, and a key given twice takes its last value.
  AllSettings s = current();
  std::string line;
  int number = 0;
  bool good = true;
  output::ReadStatus status;
  while ((status = output::unit_read(unit, line)) == output::ReadStatus::ok) {
    // Blank lines are counted too, so the number in the message below matches the line in the
    // file. A blank first line is not skipped: it fails the header test.
    ++number;
    if (number == 1) {
      if (trim(line, kWhiteSpace) != kHeader) {
        good = false;
        break;
      }
      continue;
    }
    if (trim(line, kWhiteSpace).empty()) continue;
    if (!apply_line(line, s)) {
      good = false;
      break;
    }
  }
  output::unit_close(unit);
  // The loop also ends when a read does not return ok. The plain end of the file is no failure,
  // but these two are, even if every line so far was good.
  if (status == output::ReadStatus::error || status == output::ReadStatus::too_long) good = false;
  // An empty file never reaches the header test, so it has to be refused here.
  if (number == 0) good = false;
  if (!good) {
    // With at most one line read the header was not passed, or nothing followed it, so the file as
    // a whole is named rather than a line.
    if (number <= 1) {
      output::write_record(output::kUnitStdout,
                           R"(" *** ", A, " is not a plot settings file; settings unchanged.")",
                           name);
    } else {
      output::write_record(
          output::kUnitStdout,
          R"(" *** ", A, ", line ", A, ": not a plot setting; settings unchanged.")", name,
          output::btd_string(number));
    }
    return false;
  }
  // The single place where loading touches the shared plot state; every failure has returned
  // before it.
  install(s);
  output::write_record(output::kUnitStdout, R"(" Plot settings recalled from ", A)", name);
  return true;
}

}  // namespace zeltra::plot
