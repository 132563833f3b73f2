// The commands of the DOPLOT menu.
#include <cmath>
#include <cstdint>
#include <vector>

#include "dbfmt/dbfmt.h"
#include "dialogue/ask.h"
#include "output/conversions.h"
#include "output/failure.h"
#include "output/field.h"
#include "dialogue/input.h"
#include "output/record.h"
#include "dialogue/tell.h"
#include "output/units.h"
#include "plot/commands.h"
#include "plot/pgcalls.h"
#include "plot/plotbuf.h"
#include "plot/plotdraw.h"
#include "plot/plotstate.h"
#include "plot/settings_file.h"

namespace zeltra::plot {
namespace {

// Carries out one command of the DOPLOT menu per call. The menu loop in doplot passes the command
// number and two numeric arguments to doplot_command, whose switch either sets a value in place or
// calls a helper here that asks its questions and reports back. Results are left in shared state:
// r_doplot_par, l_doplot_par, doplot_private and point_buffer, from which the picture is later
// drawn. The returned CommandResult tells the loop whether to ask again or leave, and whether the
// points are then cleared. Commands that set no_change make the next empty answer leave the menu
// instead of drawing.
constexpr int kOut = output::kUnitStdout;

// ---- Limits and sizes -------------------------------------------------------------------------

void limits(float a, float b, float& lo, float& hi, std::string_view message) {
  // Stored before the test, so an end given as 0 stays automatic while the other holds: 0 and 5
  // give lo = 0, hi = 5. Limits 5 and 2, or 3 and 3, fall into the branch below and both become 0.
  lo = a;
  hi = b;
  // Both ends given but in the wrong order: back to automatic. (Tested as two comparisons:
  // the product of two tiny limits such as 1e-30 and 1e-31 is 0 in single precision.)
  if (a != 0.0f && b != 0.0f && a >= b) {
    lo = 0.0f;
    hi = 0.0f;
  }
  dialogue::tell2(message, "R", lo, "R", hi);
}

// A value that fails the test is ignored without complaint, and the message then shows the size
// still in force. That makes WIDTH 0 a way to read the width. With `strictly` the bound itself is
// refused; without it the bound is accepted, so CHARSIZE 0.02 is taken and 0.01 is not.
void size_setting(float a, float least, bool strictly, float& value, std::string_view what) {
  if (strictly ? a > least : a >= least) value = a;
  std::string message(what);
  message += " (\") now ";
  dialogue::tell1(message, "R", value);
}

void font(float a) {
  int f = output::round_to_int32(a);
  // Out-of-range numbers fall back to font 1, which also keeps the index f - 1 inside the four
  // names: FONT 7 gives f = 1 and the first name.
  if (f <= 0 || f > 4) f = 1;
  doplot_private.font = f;
  static constexpr const char* kNames[] = {"Using standard font", "Using roman font",
                                           "Using italic font", "Using script font"};
  dialogue::tell0(kNames[f - 1]);
}

// ---- Scales ---------------------------------------------------------------------------------

bool any_not_positive(const std::array<float, kMaxPoints>& v) {
  // Only the first npt entries are points; the rest of the array must not influence the answer. An
  // empty buffer gives false, so no truncation question follows.
  for (std::int32_t i = 0; i < point_buffer.npt; ++i) {
    if (v[static_cast<std::size_t>(i)] <= 0.0f) return true;
  }
  return false;
}

// One axis of LOGSCALE or INVSCALE: `wanted` is the scale asked for, `other` the scale of the
// other kind on the same axis, which a scale that stays set clears.
void scale_question(std::string_view prompt, std::string_view truncate_prompt,
                    const std::array<float, kMaxPoints>& values, bool& wanted, bool& other) {
  // The flag is written straight into the plot settings. Answering no to either question leaves
  // this scale off and `other` as it was; only a scale that survives both questions clears the
  // other kind, so logarithmic and inverse are not left on together by this function.
  wanted = dialogue::ask_if(prompt);
  if (!wanted) return;
  if (any_not_positive(values)) wanted = dialogue::ask_if(truncate_prompt);
  if (wanted) other = false;
}

// ---- Texts ----------------------------------------------------------------------------------

// Writes a text as one-character values for a record of the form 1X, nA1.
template <std::size_t N>
void write_chars(int unit, std::string_view record, const Text<N>& text) {
  std::vector<output::FieldValue> values;
  values.reserve(N);
  // Supplies all N characters, trailing blanks included, not just the stored length. The values
  // are views into `text`, which therefore has to outlive the write below.
  for (std::size_t i = 0; i < N; ++i) values.emplace_back(std::string_view(text.data() + i, 1));
  output::write_record_values(unit, record, values);
}

// A blank answer keeps both the old text and its length, so a text cannot be erased this way. The
// answer is read into a separate buffer for that reason, and text and length change together.
// `code` should ask for no more characters than N holds, as "100S" does for the title.
template <std::size_t N>
void replace_text(Text<N>& text, int& length, std::string_view code) {
  Text<N> answer;
  dialogue::ask1("Replacement? ", code, answer);
  const int n = static_cast<int>(answer.trimmed_length());
  if (n > 0) {
    text = answer;
    length = n;
  }
}

void title() {
  DoplotPrivate& p = doplot_private;
  output::write_record(kOut, R"(" Present Title:", /, 1X, A)",
                       p.title.view().substr(0, static_cast<std::size_t>(p.ntitle)));
  replace_text(p.title, p.ntitle, "100S");
}

void labels() {
  DoplotPrivate& p = doplot_private;
  write_chars(kOut, R"(" Present X Label:", /, 1X, 100A1)", p.xlabel);
  replace_text(p.xlabel, p.nxlabel, "100S");
  write_chars(kOut, R"(" Present Y Label: ", /, 1X, 40A1)", p.ylabel);
  replace_text(p.ylabel, p.nylabel, "40S");
}

// TEXT, and CAPTION after its questions: the caption is placed with the cursor.
void place_caption() {
  output::write_record(kOut, R"(" Position 1st character w/cursor & hit any key but CR:")");
  // Both flags must be set before draw_picture, which takes no arguments and finds its
  // instructions in doplot_private. Clearing hardcopy matters because an earlier HARDCOPY command
  // leaves it true.
  doplot_private.do_caption = true;
  doplot_private.hardcopy = false;
  draw_picture();
}

void caption() {
  DoplotPrivate& p = doplot_private;
  // Emptied first so that nothing of an earlier caption remains behind a shorter one. The height
  // and angle are not reset and keep their previous values going into their questions.
  p.caption.clear();
  dialogue::ask1("Enter a line of Caption: ", "132S", p.caption);
  p.ncaption = static_cast<int>(p.caption.trimmed_length());
  dialogue::ask1("Character size (\"): ", "R", p.caption_height);
  dialogue::ask1("Angle: ", "R", p.caption_angle);
  place_caption();
}

// ---- Devices ----------------------------------------------------------------------------------

void device() {
  if (!dialogue::loc_batch()) pg::list_devices();
  dialogue::ask1("Format? (filename/device): ", "512S", doplot_private.device);
  // The open is only a trial, closed again at once. The name typed stays in doplot_private.device
  // whether or not it opened.
  if (pg::open(doplot_private.device.trimmed()) > 0) pg::close();
}

// ---- Points -----------------------------------------------------------------------------------

void add() {
  DoplotPrivate& p = doplot_private;
  // Going on means at least two free places, which is what the first entry of a line takes: with
  // maxpt 10000, 9998 points pass and 9999 do not.
  if (point_buffer.npt >= point_buffer.maxpt - 1) return;
  p.add_line = dialogue::ask_if("Entering a Line? ");
  p.add_char = p.add_line ? false : dialogue::ask_if("Entering a Character? ");
  if (p.add_line) {
    bool first = true;
    for (;;) {
      // Declared inside the loop so each question starts from zeros and not from the previous
      // point. As x = y = 0 ends the entry, a point exactly at the origin cannot be added here.
      float x = 0.0f, y = 0.0f;
      dialogue::ask2("Add (X,Y) point (0,0 when done): ", "R", x, "R", y);
      if (x == 0.0f && y == 0.0f) break;
      // The line's first point also starts a run of colour 1, so the line is drawn in the
      // standard colour whatever coloured dots came before it.
      if (first) add_point(x, y, PointStyle(-1));
      first = false;
      add_point(x, y, PointStyle::line());
    }
  } else if (!p.add_char) {
    for (;;) {
      float x = 0.0f, y = 0.0f;
      std::int32_t code = 0;
      dialogue::ask3("Add (X,Y,IPTYP) point (0,0,0 when done): ", "R", x, "R", y, "I", code);
      // The style code plays no part in ending the entry: 0,0,3 stops it just as 0,0,0 does.
      if (x == 0.0f && y == 0.0f) break;
      add_point(x, y, PointStyle(code));
    }
  } else {
    for (;;) {
      float x = 0.0f, y = 0.0f;
      Text<4> chars;
      dialogue::ask3("Add (X,Y,CH) point (0,0 when done): ", "R", x, "R", y, "4S", chars);
      if (x == 0.0f && y == 0.0f) break;
      add_point(x, y, PointStyle(chars.view()));
    }
  }
}

// The unit of the DB file: 80, unless an indirect command file is being read from it (opening
// the DB file there would close the command file in the middle of a session).
int db_unit() {
  const int wanted = doplot_private.lun_db;
  bool busy = dialogue::ask_luns.caller_flag != 0 && dialogue::ask_luns.caller_unit == wanted;
  // The second bound keeps the index inside the table of units even if depth is larger than the
  // table.
  for (int level = 0; level < dialogue::ask_luns.depth && level < dialogue::kMaxIndirectDepth;
       ++level) {
    if (dialogue::ask_luns.lun[static_cast<std::size_t>(level)] == wanted) busy = true;
  }
  if (!busy) return wanted;
  const int other = output::unit_first_free(79, 1);
  // A search result of 0 means no other unit was found, and the usual one is used after all.
  return other != 0 ? other : wanted;
}

void db_dump() {
  DoplotPrivate& p = doplot_private;
  const int unit = db_unit();
  int status = 0;
  dialogue::askfile("DB file to contain the point: ", unit, 'U', status);
  // Leaving here keeps no_change false, as the menu loop set it before this command, so the next
  // empty answer draws the picture and does not discard the points.
  if (status != 0) return;
  write_chars(unit, R"(" TITLE", /, 1X, 100A1)", p.title);
  write_chars(unit, R"(" LABELS", /, 1X, 100A1)", p.xlabel);
  write_chars(unit, R"(1X, 100A1)", p.ylabel);
  output::write_record(unit, R"(/, " DATA X Y TYP")");
  const PointBuffer& b = point_buffer;
  for (std::int32_t i = 0; i < b.npt; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The styles from -99 to 99 are written unchanged, so a coloured dot of code -4 stays -4.
    std::int32_t code = b.dopltl[k].as_integer();
    // Line points and characters read as large integers: they are written as -1.
    if (code > 99 || code < -99) code = -1;
    // x, y and the style, each without errors.
    const float row[9] = {b.dopltx[k], 0.0f, 0.0f, b.doplty[k], 0.0f, 0.0f,
                          static_cast<float>(code), 0.0f, 0.0f};
    dbfmt::db_fmt(unit, 3, row, " ", dbfmt::kDbPointLayout, 1);
  }
  output::write_record(unit, "/");
  output::unit_close(unit);
  // Set only once the points are written: the next empty answer then leaves the menu and clears
  // the buffer.
  p.no_change = true;
}

// ---- Settings file ----------------------------------------------------------------------------

void settings_file(float a, bool saving) {
  // With a = 0 the default file is used without a question; any other value asks for a name, and a
  // blank reply returns to the default. Saving sets no_change, so an empty answer afterwards
  // leaves the menu. Loading does not, so an empty answer draws the picture with the recalled
  // settings.
  DoplotPrivate& p = doplot_private;
  p.settings_saving = saving;
  if (saving) p.no_change = true;
  p.settings_file = kDefaultSettingsFile;
  if (a != 0.0f) {
    p.settings_file.clear();
    dialogue::ask1("DOPLOT_INIT Filename? ", "512S", p.settings_file);
    if (p.settings_file.blank()) p.settings_file = kDefaultSettingsFile;
  }
  if (saving) {
    save_plot_settings(p.settings_file.trimmed());
  } else {
    load_plot_settings(p.settings_file.trimmed());
  }
}

}  // namespace

CommandResult doplot_command(int icmd, float a, float b) {
  LDoplotPar& l = l_doplot_par;
  RDoplotPar& r = r_doplot_par;
  DoplotPrivate& p = doplot_private;
  switch (icmd) {
    case kCmdBlank:
      p.hardcopy = false;
      draw_picture();
      break;
    case kCmdXLimits:
      limits(a, b, r.xmin, r.xmax, "X limits changed to ");
      break;
    case kCmdYLimits:
      limits(a, b, r.ymin, r.ymax, "Y limits changed to ");
      break;
    case kCmdBox:
      l.labels = dialogue::ask_if("Label Axes etc.? ");
      // The sizes derive from xccmax and yccmax less a quarter inch, and labels take a further
      // 2.75 and 2.0. With xccmax = 10.5, for example, xsize is 10.25 without labels and 7.5 with
      // them.
      r.xsize = p.xccmax - 0.25f;
      r.ysize = p.yccmax - 0.25f;
      if (l.labels) {
        r.xsize -= 2.75f;
        r.ysize -= 2.0f;
      }
      break;
    case kCmdAxes:
      l.xaxis = dialogue::ask_if("Plot X-axis? ");
      l.yaxis = dialogue::ask_if("Plot Y-axis? ");
      break;
    case kCmdLogscale:
      scale_question("Logarithmic X Scale? ", "There are zero or negative X values.  Truncate? ",
                     point_buffer.dopltx, l.logx, l.invx);
      scale_question("Logarithmic Y Scale? ", "There are zero or negative Y values.  Truncate? ",
                     point_buffer.doplty, l.logy, l.invy);
      break;
    // Same questions as LOGSCALE with the two flags exchanged, so here an inverse scale that stays
    // set clears the logarithmic one.
    case kCmdInvscale:
      scale_question("Inverse X Scale? ", "There are zero or negative X values.  Truncate? ",
                     point_buffer.dopltx, l.invx, l.logx);
      scale_question("Inverse Y Scale? ", "There are zero or negative Y values.  Truncate? ",
                     point_buffer.doplty, l.invy, l.logy);
      break;
    case kCmdWidth:
      size_setting(a, 0.0f, true, r.xsize, "Plot Width");
      break;
    case kCmdHeight:
      size_setting(a, 0.0f, true, r.ysize, "Plot Height");
      break;
    case kCmdPointsiz:
      size_setting(a, 0.0f, true, r.ptsiz, "Point size");
      break;
    case kCmdCharsize:
      size_setting(a, 0.02f, false, r.chsiz, "Character size");
      break;
    case kCmdMargins:
      // Taken without a range check, so zero and negative margins are stored as typed.
      r.xmarg = a;
      r.ymarg = b;
      dialogue::tell2("Lower left corner of plot now at (X,Y) = ", "R", r.xmarg, "R", r.ymarg);
      break;
    case kCmdTics:
      r.xtic = a;
      r.ytic = b;
      dialogue::tell2("Tic intervals on X and Y axes (0.0=default): ", "R", r.xtic, "R", r.ytic);
      break;
    case kCmdFont:
      font(a);
      break;
    case kCmdTerse:
      l.terse = dialogue::ask_if("Plot all symbols as dots, etc.? ");
      break;
    case kCmdTitle:
      title();
      break;
    case kCmdLabels:
      labels();
      break;
    case kCmdText:
      // Placing text needs the user at the cursor, so in batch mode TEXT and CAPTION do nothing.
      if (!dialogue::loc_batch()) place_caption();
      break;
    case kCmdCaption:
      if (!dialogue::loc_batch()) caption();
      break;
    // The menu loop leaves no_change alone before HARDCOPY and CAPTION, while it clears it before
    // other commands.
    case kCmdHardcopy:
      p.hardcopy = true;
      draw_picture();
      break;
    case kCmdDevice:
      device();
      break;
    case kCmdDbDump:
      db_dump();
      break;
    case kCmdAdd:
      add();
      break;
    case kCmdRemember:
      settings_file(a, true);
      break;
    case kCmdRecall:
      settings_file(a, false);
      break;
    case kCmdPublish:
      p.publish = dialogue::ask_if("Use Publishers Convention [0.000 etc.]? ");
      break;
    case kCmdEdgr:
      break;
    case kCmdExit:
      return CommandResult::leave_emptying;
    case kCmdKeep:
    case kCmdNext:
      return CommandResult::leave_keeping;
    case kCmdQuit:
      // At the terminal a QUIT meant for the plot alone would lose the whole session: asked.
      if (dialogue::interact() && !dialogue::ask_if("End the program? ")) break;
      output::stop_silent();
    default:
      // Numbers outside the table, such as the 0 that doplot starts icmd from, just bring the menu
      // prompt back.
      break;
  }
  return CommandResult::stay;
}

}  // namespace zeltra::plot
