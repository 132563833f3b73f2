/*
 * Checks the driver's menu layer from start-up to the end of the session by calling startup,
 * fft_command, see_command and end_session directly on a session object. A test feeds answer
 * lines, runs one command, then compares the menu it returns, the session state it leaves and the
 * transcript collected in out_. Most of the settings, apodization and dispatch checks are tables
 * whose rows start from a reset session, so a row does not depend on the one before it. Commands
 * that stop the program run inside EXPECT_EXIT, which executes them in a child process, so the
 * state of the test itself stays as it was and the next steps can build on it. The tests on
 * MenuTest need little or no spectrum, while those on SeeTest first transform one with three
 * lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calc/evaltab.h"
#include "dialogue/input.h"
#include "driver/commands.h"
#include "driver/fft_menu.h"
#include "driver/see_fixture.h"
#include "driver/see_menu.h"
#include "driver/session.h"
#include "driver/session_end.h"
#include "driver/session_fixture.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "output/units.h"
#include "plot/plotstate.h"
#include "spectrum/spectctrl.h"
#include "support/dialogue_fixture.h"
#include "support/files.h"

namespace zeltra::driver {
namespace {

// Runs menu commands with the answers of their questions fed to the input layer in batch
// mode, and keeps what they write on the terminal. (In batch mode the input layer writes each
// prompt followed by the line it read, so the transcript shows which questions were asked.)
class MenuTest : public zeltra::testing::DialogueFixture, protected testing::TestSession {
 protected:
  // The 1 selects the batch mode in which prompts and the lines read for them both land in the
  // transcript.
  MenuTest() : DialogueFixture(1) {}
  void SetUp() override {
    // The base fixture is set up first, then the character set is fixed to Latin-1, because the
    // expected prompts below hold the micro sign as the single byte of that set.
    DialogueFixture::SetUp();
    set_characters(kCharsLatin1);
  }
  void feed(const std::string& answers) { answer(answers); }
};

// One Latin-1 byte, not the two-byte UTF-8 form; it has to agree with the set chosen in SetUp or
// none of the prompts with a unit would match.
const std::string kMicro = "\xB5";

// ---- Start-up --------------------------------------------------------------------------------

TEST_F(MenuTest, StartupSetsConstantsCharactersPlotSizeAndPrintFile) {
  // Start-up opens FFT.PRT in the current directory, so the test moves to a directory of its own
  // and keeps the old path to return to. The process id in the name keeps test processes running
  // at the same time apart.
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zeltra-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  // What a session would have changed, so that the start-up shows it sets each of them.
  set_characters(kCharsCp437);
  fftctrl.got_data = true;
  fftctrl.iapod = kApodGaussian;
  fileio.fileio = {0, 0, 0, 0};
  spectrum::cspectctrl.title.assign("an earlier title");
  plot::r_doplot_par.xsize = 1.0f;
  plot::r_doplot_par.ysize = 1.0f;

  startup(session_);

  // The comparison is on the whole transcript: the banner is all that start-up may write, and no
  // question may be asked.
  EXPECT_EQ(out_, "\n          ---    Z E L    T R A    ---\n\n");
  EXPECT_EQ(spchars().micro, '\xB5');
  EXPECT_FALSE(fftctrl.got_data);
  EXPECT_EQ(fftctrl.iapod, kApodNone);
  // The four unit numbers were zeroed above, so 1 to 4 can only come from start-up. Unit 2 is the
  // one checked below as open on FFT.PRT.
  EXPECT_EQ(fileio.fileio, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(spectrum::cspectctrl.title.trimmed(), "");
  EXPECT_FLOAT_EQ(fftctrl.twopi, 6.2831853f);
  EXPECT_EQ(plot::r_doplot_par.xsize, 10.0f);
  EXPECT_EQ(plot::r_doplot_par.ysize, 10.0f);  // a picture fills its page
  EXPECT_TRUE(output::unit_is_open(2));
  EXPECT_EQ(output::unit_name(2), "FFT.PRT");
  EXPECT_TRUE(std::filesystem::exists(dir / "FFT.PRT"));
  struct Constant {
    const char* name;
    float value;
  };
  // The lookup delivers a double, which is compared after rounding to float, so the table may
  // carry more digits than the literals here but must agree with them exactly in single precision.
  for (const Constant& c : {Constant{"GMU", 0.013553879f}, Constant{"GMM", 1.3944703f},
                            Constant{"C", 299792448.0f}, Constant{"HBAR", 6.5821221e-22f}}) {
    double value = 0.0;
    EXPECT_TRUE(calc::evallookup(c.name, value, static_cast<int>(std::strlen(c.name)))) << c.name;
    EXPECT_EQ(static_cast<float>(value), c.value) << c.name;
  }

  // The unit is closed and the old directory restored before the scratch directory goes, so that
  // neither an open file nor the working directory lies inside what is removed.
  output::unit_close(2);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
}

// The text with its closing blank is 60 characters long, and 10 blanks pad it to 70. A larger
// maximum with more digits would have to take its room from the padding.
TEST(FreqBinsPrompt, HoldsTheLargestCountInASeventyCharacterField) {
  const std::string prompt = freqbins_prompt();
  EXPECT_EQ(prompt.size(), 70u);
  EXPECT_EQ(prompt, "How many freq bins (power of 2; default 2048, max, 262144): " +
                        std::string(10, ' '));
}

// ---- FFT settings ----------------------------------------------------------------------------

struct SettingCase {
  const char* what;
  int icmd;
  // What was typed after the command; an argument that was not typed is 0, so {} stands for a bare
  // command that has to ask.
  MenuArgs args;
  std::string answers;                 // lines fed to the questions
  // Runs after the command has returned. The lambdas capture the fixture by reference, so they see
  // the session as the command left it.
  std::function<void()> check;         // the session state afterwards
  std::vector<std::string> shown;      // texts the transcript must hold
  std::vector<std::string> not_shown;  // texts it must not hold
};

// Each row is one command with typed arguments, fed answers or both. Rows with typed values feed
// no answer and list the prompt under not_shown, which proves that the question was skipped;
// QUADRATU is the exception and asks in spite of its arguments.
TEST_F(MenuTest, SettingsCommandsAskOnlyWhatWasNotTyped) {
  const std::string range_prompt = " FFT time range [" + kMicro + "s] (0,0: all): ";
  const SettingCase cases[] = {
      {"TIME_RNG 0.5 8",
       kFftTimeRange,
       {0.5f, 8.0f, 0, 0},
       "",
       [&] {
         EXPECT_FLOAT_EQ(fftctrl.tmin, 0.5f);
         EXPECT_FLOAT_EQ(fftctrl.tmax, 8.0f);
       },
       {},
       {"time range"}},
      {"TIME_RNG asked",
       kFftTimeRange,
       {},
       "1.5, 10\n",
       [&] {
         EXPECT_FLOAT_EQ(fftctrl.tmin, 1.5f);
         EXPECT_FLOAT_EQ(fftctrl.tmax, 10.0f);
       },
       {range_prompt},
       {}},
      {"TIME_RNG empty answer is the whole spectrum",
       kFftTimeRange,
       {},
       "\n",
       [&] {
         EXPECT_EQ(fftctrl.tmin, 0.0f);
         EXPECT_EQ(fftctrl.tmax, 0.0f);
       },
       {range_prompt},
       {}},
      {"FREQBINS above the largest",
       kFftFreqBins,
       {300000, 0, 0, 0},
       "",
       [&] {
         // The request of 300000 is cut to 262144, and the transform length is set to twice the
         // stored count, 2 * 262144 = 524288. The cap is itself a power of two, so no rounding
         // message may follow.
         EXPECT_EQ(fftctrl.nfbins, 262144);
         EXPECT_EQ(fftctrl.nbinsfft, 524288);
       },
       {"   Capped at 262144 freq bins, the largest."},
       {"How many", "Rounded"}},
      {"FREQBINS kept unrounded until the transform",
       kFftFreqBins,
       {3000, 0, 0, 0},
       "",
       [&] {
         // Only the message speaks of 2048, the largest power of two not above 3000. The stored
         // count stays 3000 and the length 2 * 3000 = 6000, so code that reads these fields before
         // a transform must not assume a power of two.
         EXPECT_EQ(fftctrl.nfbins, 3000);
         EXPECT_EQ(fftctrl.nbinsfft, 6000);
       },
       {"   Rounded down to 2048 freq bins."},
       {}},
      {"FREQBINS asked, empty answer is the default",
       kFftFreqBins,
       {},
       "\n",
       [&] { EXPECT_EQ(fftctrl.nfbins, 2048); },
       {"How many freq bins (power of 2; default 2048, max, 262144): "},
       {"Rounded", "Capped"}},  // a power of two already: nothing to say
      {"FREQBINS truncates",
       kFftFreqBins,
       {},
       "1023.9\n",
       [&] { EXPECT_EQ(fftctrl.nfbins, 1023); },
       {"Rounded down to 512 freq bins."},
       {}},
      {"FREQBINS negative answer refused and asked again",
       kFftFreqBins,
       {},
       "-5\n1024\n",
       [&] {
         // The first line, -5, is refused with a message and the question is put again, which
         // takes the second line. The refused value leaves no trace: 1024 is stored, with a length
         // of 2048.
         EXPECT_EQ(fftctrl.nfbins, 1024);
         EXPECT_EQ(fftctrl.nbinsfft, 2048);
       },
       {"must be at least 4"},
       {"Rounded"}},
      {"FREQBINS negative argument refused, then asked",
       kFftFreqBins,
       {-64, 0, 0, 0},
       "512\n",
       [&] { EXPECT_EQ(fftctrl.nfbins, 512); },
       {"must be at least 4", "How many freq bins"},
       {}},
      {"FREQBINS too few for the noise statistics",
       kFftFreqBins,
       {2, 0, 0, 0},
       "\n",
       [&] { EXPECT_EQ(fftctrl.nfbins, 2048); },
       {"must be at least 4"},
       {}},
      {"Y_VALUE typed",
       kFftYValue,
       {3.5f, 0, 0, 0},
       "",
       [&] { EXPECT_FLOAT_EQ(fftctrl.yval, 3.5f); },
       {},
       {"value for this spectrum"}},
      {"Y_VALUE asked",
       kFftYValue,
       {},
       "2*3\n",
       [&] { EXPECT_FLOAT_EQ(fftctrl.yval, 6.0f); },
       {"\"Y\" value for this spectrum? "},
       {}},
      {"LAPLACE typed",
       kFftLaplace,
       {0.25f, 0, 0, 0},
       "",
       [&] {
         // The value and its switch change together: a nonzero alpha turns the damping on, and the
         // 0 of an empty answer in the next row turns it off.
         EXPECT_FLOAT_EQ(fftctrl.alpha, 0.25f);
         EXPECT_TRUE(fftctrl.if_lapl);
       },
       {},
       {"ALPHA"}},
      {"LAPLACE asked, empty answer turns damping off",
       kFftLaplace,
       {},
       "\n",
       [&] {
         EXPECT_EQ(fftctrl.alpha, 0.0f);
         EXPECT_FALSE(fftctrl.if_lapl);
       },
       {"ALPHA [" + kMicro + "s-1] for Fourier -- Laplace Transform? (0: none) "},
       {}},
      {"COMPLEX yes",
       kFftComplex,
       {},
       "y\n",
       [&] { EXPECT_TRUE(fftctrl.if_cplx); },
       {" Complex Data (orthogonal histograms)? ",
        "\n     OK, first get Real part, then Imaginary.\n     NOTE: Take great care with "
        "NT0!\n\n"},
       {}},
      {"COMPLEX no",
       kFftComplex,
       {},
       "n\n",
       [&] { EXPECT_FALSE(fftctrl.if_cplx); },
       {},
       {"OK, first"}},
      {"QUADRATU asked even with arguments",
       kFftQuadrature,
       {1, 1, 0, 0},
       "Y\n",
       [&] { EXPECT_TRUE(fftctrl.if_quad); },
       {" Do you want Quadrature Phase Correction? "},
       {}},
      {"FLATTEN",
       kFftFlatten,
       {},
       "yes\n",
       [&] { EXPECT_TRUE(fftctrl.if_flat); },
       {" Remove Const + Linear terms in S(t)? "},
       {}},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings persist in the session and out_ accumulates, so both are cleared for each row;
    // otherwise a prompt or value from an earlier row could satisfy this one.
    session_.reset();
    out_.clear();
    feed(c.answers);
    // The table is const, so the command is given a copy of the arguments.
    MenuArgs args = c.args;
    EXPECT_EQ(fft_command(session_, c.icmd, args), Menu::fft);
    c.check();
    for (const std::string& s : c.shown)
      EXPECT_NE(out_.find(s), std::string::npos) << s << "\n" << out_;
    for (const std::string& s : c.not_shown)
      EXPECT_EQ(out_.find(s), std::string::npos) << s << "\n" << out_;
  }
}

// The exact transcript shows that the command gives up before the question about the time plot,
// and the unchanged flags show that no peak search ran and the SEE state was not touched.
TEST_F(MenuTest, TransformWithoutDataSaysSoAndChangesNothing) {
  for (int icmd : {kFftGo, kFftBlank}) {
    out_.clear();
    MenuArgs args{};
    EXPECT_EQ(fft_command(session_, icmd, args), Menu::fft);
    EXPECT_EQ(out_, " No DATA yet!\n");
    EXPECT_FALSE(peaklists.peaks_done);
    EXPECT_EQ(seectrl.iseecmd, 0);
  }
}

// With a spectrum loaded, FFT(GO) and the empty line both transform and open the SEE menu with
// the peak lists of the new spectrum; EXIT there stops without a word.
TEST_F(MenuTest, TransformWithDataOpensSeeMenuWhereExitStops) {
  // Locals are destroyed in reverse order, so in_dir ends before dir does; swapping the two
  // declarations would remove the directory while the test is still in it.
  const zeltra::testing::ScratchDir dir;
  const zeltra::testing::InDirectory in_dir(dir.path());
  for (int icmd : {kFftGo, kFftBlank}) {
    session_.reset();
    // These tests do not run startup, which would open the print file, so it is opened by hand on
    // the unit the session names.
    ASSERT_TRUE(output::unit_open(fileio.print_unit(), "FFT.PRT", "UNKNOWN"));
    // A small spectrum as DATA leaves it: a cosine of 2 MHz sampled every 0.01 µs.
    loaded.spectype = spectrum::kAsymmetry;
    // With 256 bins of 0.01 µs from t = 0 the last bin lies at 255 * 0.01 = 2.55, the value given
    // to tend. A period of the 2 MHz cosine is 50 bins, so the spectrum holds about five of them.
    loaded.nbins = 256;
    loaded.dt = 0.01f;
    loaded.t1 = 0.0f;
    loaded.tend = 2.55f;
    for (int i = 0; i < loaded.nbins; ++i)
      fftdata.dat[i] = {0.2f * std::cos(2.0f * 3.14159265f * 2.0f * 0.01f * i), 0.0f};
    fftctrl.got_data = true;
    // A nonzero last command is planted here so that the 0 expected below can only come from the
    // transform.
    seectrl.iseecmd = kSeeBest;
    out_.clear();
    feed("n\n");  // no time plot
    MenuArgs args{};
    EXPECT_EQ(fft_command(session_, icmd, args), Menu::see);
    EXPECT_EQ(seectrl.iseecmd, 0);
    EXPECT_TRUE(peaklists.peaks_done);
    EXPECT_NE(out_.find(" Plot TIME Spectrum S(t)? "), std::string::npos) << out_;
    EXPECT_NE(out_.find("  Peak in bin #"), std::string::npos) << out_;
    // The next turn opens FFT.PRT on its unit afresh, so the units are released first.
    output::unit_close_all();
  }
  MenuArgs args{};
  // The last argument is a pattern for the child's standard error, and "^$" demands that it be
  // empty; the empty pattern used in other exit checks accepts any text.
  EXPECT_EXIT(see_command(session_, kSeeExit, args), ::testing::ExitedWithCode(0), "^$");
}

// ---- Apodization -----------------------------------------------------------------------------

struct ApodCase {
  const char* what;
  std::string answers;  // the APOD line first
  int iapod;
  // The early and late regions, the time constant and the power. Fields a choice does not ask for
  // are expected to be 0, the value they have after the reset.
  float tapod1, tapod2, tapod, pwr;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
};

// The answers follow the order of the questions: the APOD line, the regions, the power for POWER
// only, then the time constant. In the row "POWER\n1,2\n\n\n" the two empty lines thus give the
// power 2.0 and the constant its default. Values typed on the APOD line suppress the questions
// altogether, and a constant left out there takes the default without being asked for.
TEST_F(MenuTest, ApodizationChoicesAskTheirRegionsAndConstants) {
  // The default constant these rows expect, built from tmupl. The next test shows that a lifetime
  // set in the spectrum parameters takes its place.
  const float two_tmu = 2.0f * spectrum::tmupl;
  const std::string regions = "Apodization regions (early,late) in " + kMicro + "s [0,0: the last quarter]: ";
  const std::string exp_tc = "Exponential time constant [" + kMicro + "s]? (Default = 2*TMU): ";
  const ApodCase cases[] = {
      {"WEAK asks nothing more", "WEAK\n", kApodWeak, 0, 0, 0, 0, {}, {"regions", "constant"}},
      {"none", "n\n", kApodNone, 0, 0, 0, 0, {}, {"regions"}},
      {"EXPNTIAL asks regions and time constant; 0 is twice the lifetime",
       "EXPNTIAL\n0.5,1\n\n",
       kApodExponential,
       0.5f,
       1.0f,
       two_tmu,
       0,
       {" Apodization will be a function which ramps from a \n"
        "  low value to 1 from time 0 to \"early\", then remain \n"
        "  1 until \"late\" " +
            kMicro +
            "s from the end of the\n"
            "  time range, then will ramp to a low value \n",
        regions, exp_tc},
       {}},
      {"EXPNTIAL time constant given",
       "exp\n0.5,1\n3\n",
       kApodExponential,
       0.5f,
       1.0f,
       3.0f,
       0,
       {exp_tc},
       {}},
      {"negative time constant refused",
       "EXPNTIAL\n0.5,1\n-3\n4\n",
       kApodExponential,
       0.5f,
       1.0f,
       4.0f,
       0,
       {"positive"},
       {}},
      {"values on the APOD line: regions, constant",
       "EXPNTIAL 0.2, 0.3, 1.5\n",
       kApodExponential,
       0.2f,
       0.3f,
       1.5f,
       0,
       {},
       {"regions", "constant", "ramps"}},
      {"values on the APOD line, constant left out",
       "GAUSSIAN 0.2, 0.3\n",
       kApodGaussian,
       0.2f,
       0.3f,
       two_tmu,
       0,
       {},
       {"regions", "constant"}},
      {"GAUSSIAN warns",
       "GAUSSIAN\n1,2\n5\n",
       kApodGaussian,
       1.0f,
       2.0f,
       5.0f,
       0,
       {"Warning: gaussians of form exp(-.5*(T/C)**2)}.",
        "Gaussian time constant [" + kMicro + "s]? (Default = 2*TMU): "},
       {}},
      {"POWER asks the power first; 0 is 2.0",
       "POWER\n1,2\n\n\n",
       kApodPower,
       1.0f,
       2.0f,
       two_tmu,
       2.0f,
       {"Variable power exponential of form exp( -(T/C)**PWR / PWR)",
        "What power do you want? (Default = 2.0): ",
        "Variable power exp's time const [" + kMicro + "s]? (Default = 2*TMU): "},
       {}},
      {"POWER on the line",
       "POWER 1, 2, 3, 1.5\n",
       kApodPower,
       1.0f,
       2.0f,
       3.0f,
       1.5f,
       {},
       {"power do you want"}},
      {"SINE asks the regions only",
       "SINE\n0.1,0.2\n",
       kApodSine,
       0.1f,
       0.2f,
       0,
       0,
       {regions},
       {"constant"}},
  };
  for (const ApodCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    out_.clear();
    feed(c.answers);
    MenuArgs args{};
    EXPECT_EQ(fft_command(session_, kFftApodize, args), Menu::fft);
    EXPECT_EQ(fftctrl.iapod, c.iapod);
    EXPECT_FLOAT_EQ(fftctrl.tapod1, c.tapod1);
    EXPECT_FLOAT_EQ(fftctrl.tapod2, c.tapod2);
    EXPECT_FLOAT_EQ(fftctrl.tapod, c.tapod);
    EXPECT_FLOAT_EQ(fftctrl.pwr, c.pwr);
    // The choice itself is asked for in each row, even where its values stand on the same line, so
    // this prompt is checked outside the lists.
    EXPECT_NE(out_.find("APOD: "), std::string::npos) << out_;
    for (const std::string& s : c.shown)
      EXPECT_NE(out_.find(s), std::string::npos) << s << "\n" << out_;
    for (const std::string& s : c.not_shown)
      EXPECT_EQ(out_.find(s), std::string::npos) << s << "\n" << out_;
  }
}

TEST_F(MenuTest, DefaultTimeConstantFollowsTheLifetimeOfTheSpectrumParameters) {
  // tmu() gives access to a global that the set-up of MenuTest does not reset, so it is put back
  // to 0 after the command; otherwise the 2.5 could reach the defaults other tests expect. The
  // answer 0 for the constant asks for the default, here 2 * 2.5 = 5.
  spectrum::rspectctrl.tmu() = 2.5f;
  feed("GAUSSIAN\n1,2\n0\n");
  MenuArgs args{};
  fft_command(session_, kFftApodize, args);
  spectrum::rspectctrl.tmu() = 0.0f;
  EXPECT_FLOAT_EQ(fftctrl.tapod, 5.0f);
}

// ---- SEE menu and the end of the session -----------------------------------------------------

TEST_F(MenuTest, SeeMenuPlotModesAndHelpLine) {
  MenuArgs args{};
  feed("7\n");
  EXPECT_EQ(see_command(session_, kSee3dPlot, args), Menu::see);
  EXPECT_TRUE(seectrl.if_3d);
  EXPECT_FLOAT_EQ(fftctrl.yval, 7.0f);
  EXPECT_NE(
      out_.find("     OK, Load a spectrum for a 3-D Plot:\nWhat \"Y\" value for this spectrum? "),
      std::string::npos)
      << out_;

  out_.clear();
  EXPECT_EQ(see_command(session_, kSee2dPlot, args), Menu::see);
  EXPECT_FALSE(seectrl.if_3d);
  EXPECT_EQ(out_, "     OK, 2-dimensional Plot this time.\n");

  out_.clear();
  feed("2.5\n");
  EXPECT_EQ(see_command(session_, kSeeYValue, args), Menu::see);
  EXPECT_FLOAT_EQ(fftctrl.yval, 2.5f);
  // A search backwards from position 0 can only match at the start, so this requires the
  // transcript to begin with the current value, before the prompt for its replacement.
  EXPECT_EQ(out_.rfind(" \"Y\" value now =   7.0000    ", 0), 0u) << out_;
  EXPECT_NE(out_.find("   Replacement: "), std::string::npos) << out_;

  out_.clear();
  EXPECT_EQ(see_command(session_, kSeeBlank, args), Menu::see);
  EXPECT_EQ(out_, "  ? -- HELP, FFT -- RERUN FFT OR GET NEW DATA\n");
  // The empty line counts as a command and is remembered as the last one, unlike DATA and FFT in
  // the next test.
  EXPECT_EQ(seectrl.iseecmd, kSeeBlank);
}

// Both commands only lead back to the FFT menu. The last SEE command decides how end_session
// behaves, so recording them would change what happens at the end.
TEST_F(MenuTest, DataAndFftLeaveTheLastSeeCommandAlone) {
  MenuArgs args{};
  EXPECT_EQ(see_command(session_, kSee2dPlot, args), Menu::see);
  EXPECT_EQ(see_command(session_, kSeeData, args), Menu::fft);
  EXPECT_EQ(see_command(session_, kSeeFft, args), Menu::fft);
  EXPECT_EQ(seectrl.iseecmd, kSee2dPlot);
}

// A fresh session has no current peak lists, so the first QUIT makes them, sets all_done and
// returns to the SEE menu instead of stopping. With both flags set the second QUIT ends the
// program.
TEST_F(MenuTest, QuitBeforeAnyTransformShowsSeeMenuThenStops) {
  MenuArgs args{};
  EXPECT_EQ(fft_command(session_, kFftQuit, args), Menu::see);
  EXPECT_TRUE(peaklists.peaks_done);
  EXPECT_TRUE(peaklists.all_done);
  EXPECT_EQ(peaklists.maxpk, 16);
  EXPECT_EXIT(see_command(session_, kSeeQuit, args), ::testing::ExitedWithCode(0), "");
}

TEST_F(MenuTest, ExitStopsAtOnceAfterTheImplicitAll) {
  seectrl.iseecmd = kSeeExit;
  // The exit happens in a child, so the lists made there do not come back; peaks_done is still
  // unset here and the check at the end of the test really measures the second call.
  EXPECT_EXIT(end_session(session_), ::testing::ExitedWithCode(0), "");
  // Any other last command: the implicit ALL, then the SEE menu again.
  seectrl.iseecmd = kSeeBest;
  end_session(session_);
  EXPECT_TRUE(peaklists.peaks_done);
}

// ---- The SEE menu on a transformed spectrum ----------------------------------------------------

using testing::SeeTest;
using testing::three_lines;

// One SEE command with its arguments, the answers to its questions and a text that proves its own
// code was reached.
struct DispatchCase {
  int icmd;
  MenuArgs args;
  std::string answers;
  std::string shown;  // what the command's own work shows first
};

// The peaks of three_lines must exist before these commands have anything to work on, so each row
// resets the session and transforms again; ZERO, for one, alters the spectrum. Checking iseecmd
// against the command shows that each of these five is recorded, which the ending of the session
// relies on.
TEST_F(SeeTest, SeeCommandsReachTheirWorkAndAreRemembered) {
  const DispatchCase cases[] = {
      {kSeeZero, {-1, 0, 0, 0}, "n\n", " Reprint statistics? "},
      {kSeeAll, {}, "", "          3 SIGNIFICANT (over 30% Conf Level) PEAKS;\n"},
      {kSeeDbPeaks, {}, "3\npeaks.db\n", "Max. Number of significant peaks to show? (0: all) 3\n"},
      {kSeeBest, {90, 110, 0, 0}, "\nn\n", " BEST Peak from specified Freq range...\n"},
      {kSeePhasCor, {}, "n\nn\n", " Zeroth order Phase Correction? n\n"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.icmd);
    session_.reset();
    transformed(three_lines());
    feed(c.answers);
    MenuArgs args = c.args;
    EXPECT_EQ(see_command(session_, c.icmd, args), Menu::see);
    EXPECT_EQ(seectrl.iseecmd, c.icmd);
    const std::string out = take_out();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
  }
}

// The session's end after a transform: EXIT and QUIT stop at once, since the lists of the
// transform are current; nothing more reaches the print file.
TEST_F(SeeTest, ExitOrQuitRightAfterATransformStopsAtOnce) {
  // One transform serves both commands, since each exit takes place in a child and leaves this
  // session as it was.
  transformed(three_lines());
  for (int icmd : {kSeeExit, kSeeQuit}) {
    MenuArgs args{};
    EXPECT_EXIT(see_command(session_, icmd, args), ::testing::ExitedWithCode(0), "");
  }
  // From the FFT menu too (DATA or FFT in between changes nothing).
  MenuArgs args{};
  EXPECT_EQ(see_command(session_, kSeeData, args), Menu::fft);
  // The same QUIT returned to the SEE menu in the test without a transform; here the lists are
  // current, so it stops at once even when given from the FFT menu.
  EXPECT_EXIT(fft_command(session_, kFftQuit, args), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(take_prt(), "");
}

// After ZERO without a reprint the lists are stale: QUIT lists the peaks of what is left and
// shows the SEE menu again, where a second QUIT stops; EXIT stops after the implicit ALL
// without the table.
TEST_F(SeeTest, QuitAfterZeroShowsTheTableFirstExitDoesNot) {
  transformed(three_lines());
  // The answer declines the reprint, which is what leaves the lists out of date; the -1 goes to
  // ZERO as a typed argument.
  feed("n\n");
  MenuArgs zero{-1, 0, 0, 0};
  see_command(session_, kSeeZero, zero);
  // The transcript of ZERO is taken away here so that the table read after QUIT is the only one in
  // it.
  take_out();

  MenuArgs args{};
  EXPECT_EXIT(see_command(session_, kSeeExit, args), ::testing::ExitedWithCode(0), "");
  // The word stands in the heading of the peak table, so its absence shows that EXIT printed none.
  // This has to be read before the QUIT below, which does write a table.
  EXPECT_EQ(take_prt().find("SIGNIFICANT"), std::string::npos);

  EXPECT_EQ(see_command(session_, kSeeQuit, args), Menu::see);
  // One of the three lines was zeroed, so the new search finds the peaks at 30 and 70, and the
  // same table must reach both the terminal and the print file.
  EXPECT_EQ(table_frequencies(take_out()), (std::vector<float>{30, 70}));
  EXPECT_EQ(table_frequencies(take_prt()), (std::vector<float>{30, 70}));
  // Showing the table sets this flag, and with it the second QUIT stops instead of listing the
  // peaks once more.
  EXPECT_TRUE(peaklists.all_done);
  EXPECT_EXIT(see_command(session_, kSeeQuit, args), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zeltra::driver
