// The SPECT menu: loading, the 15 commands, the DISPLAY and RUNPAR screens, and the build.
#include "spectrum/getspect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "dialogue/help_dir.h"
#include "output/conversions.h"
#include "output/failure.h"
#include "output/field.h"
#include "dialogue/input.h"
#include "output/record.h"
#include "output/units.h"
#include "pik/pik_binwidth.h"
#include "dialogue/parse.h"
#include "spectrum/foreign_run.h"
#include "spectrum/kovtitle.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {

namespace {

using output::write_record;
constexpr int kTerminal = output::kUnitStdout;
// The screens show the ISO 8859-1 micro sign as one byte.
constexpr char kMicro[] = "\xB5";

enum Command {
  kBackgrnd = 1, kDisplay, kFilename, kHist, kInvert, kLifetime, kMarkers, kPrevious,
  kRawBins, kSpecTyp, kTimes, kTitle, kRunpar, kQuit, kGroups, kDeadtime, kPeriod, kBuild
};

// ---- Menu state, kept between calls ---------------------------------------------------------
FileName file;
bool new_file = false;
bool run_loaded = false;  // the run store holds the run of `file` (no load has failed since)
int problems = 0;
float args[16];
Text<80> title_answer;
float bin_answer = 0.0f;  // the last answer to "Time per Bin (ns): "

void blank_line() {
  output::unit_write(kTerminal, "");
}

// A label and a text on lines of at most 80 columns: titles come from run files (255
// characters) or are composed from them (100), longer than a terminal line after their label.
// What does not fit goes on under the text's first character, broken at a blank where there is
// one; the text's trailing blanks are not shown. (The labels are short.)
void write_wrapped(std::string_view label, std::string_view text) {
  constexpr std::size_t kColumns = 80;
  text = text.substr(0, text.find_last_not_of(' ') + 1);
  const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
  const std::string indent(std::min(label.size() + lead, kColumns / 2), ' ');
  std::string line(label);
  while (text.size() > kColumns - line.size()) {
    const std::size_t room = kColumns - line.size();
    std::size_t cut = text.rfind(' ', room);
    if (cut == std::string_view::npos || cut <= std::min(text.find_first_not_of(' '), room)) {
      cut = room;  // a word longer than the line
    }
    line.append(text.substr(0, cut));
    line.erase(line.find_last_not_of(' ') + 1);
    output::unit_write(kTerminal, line);
    text.remove_prefix(cut);
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    line = indent;
  }
  output::unit_write(kTerminal, line.append(text));
}

// File values of histogram h; 0 for a number outside the store.
std::int32_t file_value(const std::int32_t (&field)[kMaxHists], int h) {
  return (h >= 1 && h <= kMaxHists) ? field[h - 1] : 0;
}

std::span<const std::int32_t> irows(int first_row) {
  return {&ispectctrl.row(first_row), 4};
}
std::span<const float> rrows(int first_row) { return {&rspectctrl.row(first_row), 4}; }

// ---- Loading --------------------------------------------------------------------------------

// Loads runs until one loads (true) or the person at the terminal leaves the question with an
// empty answer or QUIT (false: no run is loaded by this call). A script cannot be asked again:
// a command file that named a run that does not load is abandoned and the question asked at the
// terminal, and a batch session stops (status 4), saying which file did not load.
bool load_until_done() {
  while (new_file) {
    if (dialogue::loc_batch()) {
      const std::string name(trim(file.view()));
      if (name.empty()) {
        write_record(kTerminal, R"x(/, " *** stopped -- No PIK Filename ***", /)x");
        output::stop_failed(output::ExitStatus::bad_data, "no run file named");
      }
      write_record(kTerminal, R"x(/, " *** stopped -- run file ", A, " could not be loaded ***", /)x",
                   name);
      output::stop_failed(output::ExitStatus::bad_data,
                          "run file \"" + name + "\" could not be loaded");
    }
    if (!dialogue::interact()) {
      // Back to the terminal: the lines of a command file that go on after a run that did not
      // load were meant for its spectrum.
      for (int n = 0; n <= dialogue::kMaxIndirectDepth + 1 && dialogue::interact_source_is_indirect();
           ++n)
        dialogue::set_ask_indir(0, 0);
    }
    int nch = 0;
    dialogue::ask1s("Enter PIK Filename: ", "512A", file, nch);
    if (leaves_run_question(file)) return false;
    run_loaded = getrun(file) == 0;
    if (run_loaded) new_file = false;
  }
  return true;
}

void show_run() {
  blank_line();
  std::string label = output::fmt_record(R"x(" Run #", I6, ": ")x", runheader.runNumber);
  if (!label.empty() && label.back() == '\n') label.pop_back();  // the record's line end
  write_wrapped(label, runheader.title.view());
}

void show_title() {
  blank_line();
  write_wrapped(" ", cspectctrl.title.view());
}

// ---- Screens --------------------------------------------------------------------------------

void parameter_screen() {
  ISpectCtrl& ic = ispectctrl;
  RSpectCtrl& rc = rspectctrl;
  blank_line();
  write_record(kTerminal, R"x(5X, "KOV_SPEC Selectable Parameters DISPLAY:")x");
  blank_line();
  write_record(kTerminal, R"x(5X, "(a zero means to take the Default, see below)")x");
  blank_line();
  write_record(kTerminal,
               R"x(I6, " = Spectrum Type:  0: N(t)  1: A(t)  ", "2: (F-B)/(F+B)  3: F/(aB)-1  4: RRF")x",
               ic.spectype());
  write_record(kTerminal, R"x(I6, " = Inversion; 0 normally, 1 to INVERT bin sequence")x",
               ic.invert());
  blank_line();
  write_record(kTerminal, R"x(4I6, " = Histogram #(s) for A(t) and B(t)")x", irows(3));
  write_record(kTerminal, R"x(4I6, " = First bin of t<0 Background data")x", irows(7));
  write_record(kTerminal, R"x(4I6, " = Last  bin of t<0 Background data")x", irows(11));
  write_record(kTerminal, R"x(4I6, " = Bin # of t=0")x", irows(15));
  write_record(kTerminal, R"x(4I6, " = 1_st bin of raw data to pack in")x", irows(19));
  write_record(kTerminal, R"x(4I6, " = Last bin of raw data to pack in")x", irows(23));
  blank_line();
  write_record(kTerminal, R"x(4F9.4, " = (Override) time/raw bin [", A, "s]")x", rrows(1), kMicro);
  write_record(kTerminal, R"x(4F9.4, " = (Override) time [", A, "s] to true t=0")x", rrows(5),
               kMicro);
  write_record(kTerminal, R"x(F36.4, " = Muon Lifetime [", A, "s].")x", rc.tmu(), kMicro);
  write_record(kTerminal, R"x(F36.4, " = Desired centre of 1_st packed bin [", A, "s]")x",
               rc.tfirst(), kMicro);
  write_record(kTerminal, R"x(F36.4, " = Desired centre of last packed bin [", A, "s]")x",
               rc.tlast(), kMicro);
  write_record(kTerminal, R"x(F36.4, " = Desired packed bin size [", A, "s]")x", rc.tbin(),
               kMicro);
  write_record(kTerminal, R"x(F36.4, " = Freq (MHz) of Rotating Ref Frame")x", rc.frrf());
  write_record(kTerminal, R"x(F36.4, " = Desired final RRF bin size [", A, "s]")x", rc.tbinrrf(),
               kMicro);
  blank_line();
}

void defaults_screen() {
  std::int32_t h[4];
  for (int jh = 1; jh <= 4; ++jh) h[jh - 1] = ispectctrl.jhist(jh);
  auto of = [&](const std::int32_t(&field)[kMaxHists]) {
    std::array<std::int32_t, 4> v{};
    for (int k = 0; k < 4; ++k) v[k] = file_value(field, h[k]);
    return v;
  };
  blank_line();
  write_record(kTerminal, R"x(5X, "DEFAULTS (from data file):")x");
  blank_line();
  write_record(kTerminal, R"x(4I7, " = First bin of t<0 Background data")x", of(histhdrs.bkgd1));
  write_record(kTerminal, R"x(4I7, " = Last  bin of t<0 Background data")x", of(histhdrs.bkgd2));
  write_record(kTerminal, R"x(4I7, " = Bin # of t=0")x", of(histhdrs.t0_bin));
  write_record(kTerminal, R"x(4I7, " = First bin of good data")x", of(histhdrs.goodbin1));
  write_record(kTerminal, R"x(4I7, " = Last bin of good data")x", of(histhdrs.goodbin2));
  blank_line();
  write_record(kTerminal, R"x(F20.6, " = Muon Lifetime [", A, "s].")x", 2.19714f, kMicro);
  blank_line();
}

void runpar_screen() {
  const RunHeader& r = runheader;
  const char* const since = " s [since 00:00:00 GMT, 1 Jan 1970]";
  blank_line();
  write_record(kTerminal, R"x(10X, "RunHeader information:")x");
  write_record(kTerminal, R"x(10X, "=====================")x");
  blank_line();
  write_record(kTerminal, R"x(" fmtID (should be 2010000): ", Z8)x",
               static_cast<std::uint32_t>(r.fmtID));
  write_record(kTerminal, R"x(" exptNumber: ", I6)x", r.exptNumber);
  write_record(kTerminal, R"x(" runNumber:  ", I6)x", r.runNumber);
  write_record(kTerminal, R"x(" timeBegin:  ", I10, A)x", r.timeBegin, since);
  write_record(kTerminal, R"x(" timeEnd:    ", I10, A)x", r.timeEnd, since);
  write_record(kTerminal, R"x(" elapsedSec: ", I10, " s [= timeEnd - timeBegin]")x", r.elapsedSec);
  write_record(kTerminal, R"x(" nSclrs: ", I6)x", r.nSclrs);
  write_record(kTerminal, R"x(" nHists: ", I6)x", r.nHists);
  blank_line();
  write_wrapped(" title: ", r.title.view());
  write_record(kTerminal, R"x(" lab:          ", A)x", r.lab);
  write_record(kTerminal, R"x(" area:         ", A)x", r.area);
  write_record(kTerminal, R"x(" method:       ", A)x", r.method);
  write_record(kTerminal, R"x(" apparatus:    ", A)x", r.apparatus);
  write_record(kTerminal, R"x(" insert:       ", A)x", r.insert);
  write_wrapped(" sample:       ", r.sample.view());
  write_record(kTerminal, R"x(" orient:       ", A)x", r.orient);
  write_record(kTerminal, R"x(" das:          ", A)x", r.das);
  write_record(kTerminal, R"x(" experimenter: ", A)x", r.experimenter);
  write_record(kTerminal, R"x(" temperature:  ", A, " [K]")x", r.temperature);
  write_record(kTerminal, R"x(" field:        ", A, " [G]")x", r.field);
  blank_line();
}

// ---- Commands -------------------------------------------------------------------------------

void backgrnd(int nh) {
  for (int jh = 1; jh <= nh; ++jh) {
    ispectctrl.ibg(jh, 1) = 0;
    ispectctrl.ibg(jh, 2) = 0;
    std::int32_t first = itrunc(args[2 * jh - 2]);
    std::int32_t last = itrunc(args[2 * jh - 1]);
    const int h = ispectctrl.jhist(jh);
    if (last <= 0 && h > 0 && dialogue::interact()) {
      write_record(kTerminal, R"x(" File says t<0 Background is in bin range", I6, ",", I6, $)x",
                   file_value(histhdrs.bkgd1, h), file_value(histhdrs.bkgd2, h));
      dialogue::ask2(" -- New range: ", "I", first, "I", last);
    }
    if (first > 0) ispectctrl.ibg(jh, 1) = first;
    if (last > 0) ispectctrl.ibg(jh, 2) = last;
  }
}

void hist_numbers(int nh) {
  for (int i = 1; i <= nh; ++i) ispectctrl.jhist(i) = itrunc(args[i - 1]);
  if (!dialogue::interact()) return;
  for (int i = 1; i <= nh; ++i) {
    const int h = ispectctrl.jhist(i);
    const bool zero_allowed = i >= 2 && ispectctrl.spectype() >= kRotatingFrame;
    if (h > runheader.nHists || (h <= 0 && !zero_allowed)) {
      write_record(kTerminal, R"x(" Of", I3, ",  Which", I3, $)x", runheader.nHists, nh);
      std::string format = output::fmt_record("I3, A, $", nh, "I");
      std::span<std::int32_t> jhist(&ispectctrl.jhist(1), 4);
      dialogue::ask1(" Histogram(s)? ", format, jhist);
      return;
    }
  }
}

void markers(int nh) {
  for (int jh = 1; jh <= nh; ++jh) {
    std::int32_t& t0 = ispectctrl.it0(jh);
    std::int32_t& first = ispectctrl.igood(jh, 1);
    std::int32_t& last = ispectctrl.igood(jh, 2);
    t0 = itrunc(args[3 * jh - 3]);
    first = itrunc(args[3 * jh - 2]);
    last = itrunc(args[3 * jh - 1]);
    const int h = ispectctrl.jhist(jh);
    if (dialogue::interact() && h > 0 && t0 == 0 && first == 0 && last == 0) {
      dialogue::replace("File says  t=0 at bin", file_value(histhdrs.t0_bin, h), t0, 'I');
      dialogue::replace(" 1st good data in bin", file_value(histhdrs.goodbin1, h), first, 'I');
      dialogue::replace("Last good data in bin", file_value(histhdrs.goodbin2, h), last, 'I');
    }
  }
}

// The raw bin width (ns) and the time from the left edge of bin 1 to t = 0 (ns) that the file
// gives for histogram h.
void file_raw_bin(int h, float& width, float& t0) {
  const std::int32_t c = file_value(histhdrs.fsperbin, h);
  const double w = pik::bin_width_of_code(c, pik::kBuilderFirstFemtosecondCode, pik::kNanoseconds);
  double z = file_value(histhdrs.t0_ps, h) * 0.001;
  const std::int32_t kt0 = file_value(histhdrs.t0_bin, h);
  // Files that leave t0_ps unset: take the t = 0 bin's centre instead.
  if (c <= 31 && z < 0.01 * w * (kt0 - 1.0)) z = w * (kt0 + 0.5);
  width = static_cast<float>(w);
  t0 = static_cast<float>(z);
}

void raw_bins(int nh) {
  for (int jh = 1; jh <= nh; ++jh) {
    float width = args[2 * jh - 2];
    float t0 = args[2 * jh - 1];
    const int h = ispectctrl.jhist(jh);
    if (dialogue::interact() && h > 0 && width == 0.0f && t0 == 0.0f) {
      float fw = 0.0f, ft0 = 0.0f;
      file_raw_bin(h, fw, ft0);
      dialogue::replace("Raw Bin Size [ns] =", fw, width, 'R');
      dialogue::replace("Time [ns] from L edge of bin 1 to t=0 is", ft0, t0, 'R');
    }
    rspectctrl.raw_bin(jh) = width / 1000.0f;
    rspectctrl.raw_t0(jh) = t0 / 1000.0f;
  }
}

void spec_typ() {
  std::int32_t k = output::round_to_int32(args[0]);
  rspectctrl.frrf() = args[1];
  rspectctrl.tbinrrf() = args[2];
  if (dialogue::interact() && (k < kRawCounts || k > kRotatingFrame)) {
    dialogue::ask0("Spectrum Type?  0: raw N(t)");
    dialogue::ask0("                1: [N(t)-B]/N0expt - 1");
    dialogue::ask0("                2: (F-B)/(F+B)");
    dialogue::ask0("                3: F/(aB)-1");
    dialogue::ask1("                4: Complex [RRF]: ", "I", k);
  }
  ispectctrl.spectype() = std::clamp<std::int32_t>(k, kRawCounts, kRotatingFrame);
  if (ispectctrl.spectype() == kRotatingFrame) {
    if (rspectctrl.frrf() == 0.0f)
      dialogue::ask1("Rotating Reference Frame frequency (MHz): ", "R", rspectctrl.frrf());
    if (rspectctrl.tbinrrf() == 0.0f)
      dialogue::ask1("Final (RRF) Packed Bin Size (microsec)  : ", "R", rspectctrl.tbinrrf());
  }
}

void times() {
  rspectctrl.tfirst() = args[0];
  rspectctrl.tlast() = args[1];
  rspectctrl.tbin() = args[2] / 1000.0f;
  if (dialogue::interact() && args[0] == 0.0f && args[1] == 0.0f && args[2] == 0.0f) {
    dialogue::ask2("Centres of (1st,last) Packed Bins (us): ", "R", rspectctrl.tfirst(), "R",
                   rspectctrl.tlast());
    dialogue::ask1("Time per Bin (ns): ", "R", bin_answer);
    rspectctrl.tbin() = bin_answer / 1000.0f;
  }
}

void title() {
  if (dialogue::interact()) {
    write_wrapped("     Current TITLE:  ", cspectctrl.title.view());
    write_record(kTerminal, R"x(5X, "Enter Replacement Title ( < 80 char)")x");
  }
  int n = 0;
  dialogue::ask1s(": ", "80A", title_answer, n);
  n = std::min(n, static_cast<int>(title_answer.size()));
  if (n <= 0) return;
  cspectctrl.title.clear();
  if (title_answer.trimmed() == ".") return;
  std::copy_n(title_answer.data(), n, cspectctrl.title.data());
}

void previous() {
  // Before any spectrum has passed the histogram check there is nothing to restore; copying
  // the marker would make it the spectrum type.
  if (ispectctrl.row(1, 2) == kNoPreviousSpectrum) {
    write_record(kTerminal, R"x(" *** No previous spectrum ***")x");
    return;
  }
  std::copy_n(ispectctrl.i_ctl[1], kIctlRows, ispectctrl.i_ctl[0]);
  std::copy_n(rspectctrl.r_ctl[1], kRctlRows, rspectctrl.r_ctl[0]);
}

// What followed the command word on the menu's answer line, as typed: a list of groups holds
// the commas and dashes that the menu's own numeric arguments would take apart.
std::string command_text() {
  const auto& l = dialogue::parse_state.line;
  std::string_view s = trim(std::string_view(l.data(), l.size()));
  const std::size_t blank = s.find_first_of(" ,");
  return std::string(blank == std::string_view::npos ? std::string_view() : trim(s.substr(blank + 1)));
}

// GROUPS, DEADTIME and PERIOD load the run again with their new setting. False when it does
// not load and no other run is loaded instead.
bool run_setting(bool (*command)(std::string_view)) {
  if (!command(command_text())) return true;
  run_loaded = getrun(file) == 0;
  if (run_loaded) return true;
  new_file = true;
  return load_until_done();
}

// Composes the title and builds; true when the spectrum is built.
bool build() {
  ISpectCtrl& ic = ispectctrl;
  const std::int32_t type = ic.spectype();
  if (type < kRawCounts || type > kRotatingFrame) {
    kov_title();
  } else if (type <= kLifetimeCorrected) {
    kov_title1(ic.jhist(1));
  } else if (type <= kRatio) {
    kov_title2(ic.jhist(1), ic.jhist(2));
  } else {
    kov_title4(ic.jhist(1), ic.jhist(2), ic.jhist(3), ic.jhist(4));
  }
  int status = 0;
  makespect(status);
  if (status == 0) {
    std::copy_n(ic.i_ctl[0], kIctlRows, ic.i_ctl[1]);
    std::copy_n(rspectctrl.r_ctl[0], kRctlRows, rspectctrl.r_ctl[1]);
    return true;
  }
  write_record(kTerminal, R"x(/, /, " *** makeSpect: Problems Making Spectrum ***", /, 1X, A, /, /)x",
               errmess(status));
  if (dialogue::loc_batch())
    output::stop_failed(output::ExitStatus::bad_data,
                        "the spectrum could not be built: " + std::string(trim(errmess(status))));
  if (!dialogue::interact()) dialogue::set_ask_indir(0, 0);
  if (++problems > 4) {
    write_record(kTerminal, R"x(" *** stopped -- 5 spectra in a row could not be built ***", /)x");
    output::stop_failed(output::ExitStatus::bad_data, "5 spectra in a row could not be built");
  }
  return false;
}

}  // namespace

bool leaves_run_question(const FileName& answer) {
  std::string word(trim(answer.view()));
  for (char& c : word) c = output::upper_char(c);
  return word.empty() || word == "QUIT";
}

int getspect(FileName& filename) {
  const dialogue::KeepHelpSettings callers_help;
  file = filename;
  problems = 0;
  run_loaded = getrun(file) == 0;
  new_file = !run_loaded;
  if (!load_until_done()) return kNoRunLoaded;
  filename = file;
  show_run();

  for (;;) {
    const int nh = slots_of_type(ispectctrl.spectype());
    int icmd = 0;
    std::fill(std::begin(args), std::end(args), 0.0f);
    dialogue::set_menu_help(kSpectHelp);
    dialogue::cmli1("SPECT: ", kSpectCommands, -8, kSpectMenu, icmd, "16R", args);
    switch (icmd) {
      case kBackgrnd:
        backgrnd(nh);
        break;
      case kDisplay:
        if (dialogue::interact()) show_title();
        parameter_screen();
        defaults_screen();
        foreign_display();
        break;
      case kFilename:
        if (dialogue::interact()) show_title();
        new_file = true;
        // Left without a new run, the run loaded before stays, if a failed load has not
        // replaced it.
        if (!load_until_done()) {
          if (!run_loaded) return kNoRunLoaded;
          new_file = false;
          break;
        }
        filename = file;
        show_run();
        break;
      case kHist:
        hist_numbers(nh);
        break;
      case kInvert:
        ispectctrl.invert() = itrunc(args[0]);
        break;
      case kLifetime:
        rspectctrl.tmu() = args[0];
        break;
      case kMarkers:
        markers(nh);
        break;
      case kPrevious:
        previous();
        break;
      case kRawBins:
        raw_bins(nh);
        break;
      case kSpecTyp:
        spec_typ();
        break;
      case kTimes:
        times();
        break;
      case kTitle:
        title();
        break;
      case kRunpar:
        runpar_screen();
        break;
      case kGroups:
        if (!run_setting(groups_command)) return kNoRunLoaded;
        break;
      case kDeadtime:
        if (!run_setting(deadtime_command)) return kNoRunLoaded;
        break;
      case kPeriod:
        if (!run_setting(period_command)) return kNoRunLoaded;
        break;
      case kQuit:
        output::stop_silent();
      case kBuild:
        if (build()) return 0;
        break;
      default:
        output::stop_silent();
    }
  }
}

}  // namespace zeltra::spectrum
