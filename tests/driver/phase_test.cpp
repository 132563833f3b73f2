/*
 * Drives the ZERO and PHASCOR commands of a SEE session as a user would, and tests the phase
 * functions on their own. In the two table tests a case resets the session, transforms a synthetic
 * spectrum, keeps a copy of the bins, queues the typed answers, runs the command, and then
 * compares bins, output text and shared state with what is expected. That state (fftdata, stats,
 * peaklists, seectrl) belongs to the session, so the order of reset, transform and feed matters.
 * Bins are 1-based: with the 0.5 MHz step used here, bin k lies at (k - 1) * 0.5 MHz, so 100 MHz
 * is bin 201.
 */
#include "driver/phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/peak_report.h"
#include "driver/see_fixture.h"
#include "driver/state.h"

namespace zeltra::driver {
namespace {

using testing::SeeTest;
using testing::SpectrumSpec;
using testing::three_lines;

using Spectrum = std::vector<std::complex<float>>;

// Returns a copy, not a view, because the commands change fftdata.tran in place. n must not exceed
// the size of tran.
Spectrum current(const FftData& fftdata, std::size_t n) {
  return Spectrum(fftdata.tran.begin(), fftdata.tran.begin() + n);
}

bool holds(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// ---- ZERO --------------------------------------------------------------------------------------

struct ZeroCase {
  const char* what;
  // All zeros make the command ask for the range. Other values are taken as typed with the
  // command, and the question must then not appear.
  MenuArgs args;
  // Holds the range if it is asked for, then the reply to the reprint question. Cases that zero
  // nothing get no reprint question, so they queue no "n" for it.
  std::string answers;
  std::int32_t first, last;  // bins expected zero (first > last: none)
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
};

TEST_F(SeeTest, ZeroClearsTheRangeAskedForAndNothingElse) {
  // The console text includes the echoed reply, so a case can look for the question followed
  // directly by its answer, which ties the two together.
  const std::string question = " Zero what frequency range (MHz)? (-1: the strongest peak) ";
  const std::string refusal = " No frequency bin from  200.00000 to  300.00000 MHz;\n";
  const ZeroCase cases[] = {
      // The strongest peak at bin 201 +- 40 bins.
      {"first value -1: around the strongest peak", {-1, 0, 0, 0}, "n\n", 161, 241, {}, {question}},
      {"a range typed with the command", {25, 35, 0, 0}, "n\n", 51, 71, {}, {question}},
      {"asked", {}, "25, 35\nn\n", 51, 71, {question + "25, 35\n"}, {}},
      {"ends <= 0: the ends of the spectrum", {}, "0, -1\nn\n", 2, 256, {}, {}},
      {"values adding up to 0: nothing", {-1, 1, 0, 0}, "", 1, 0, {}, {question, "Reprint"}},
      {"an empty answer: nothing", {}, "\n", 1, 0, {question}, {"Reprint"}},
      {"a range without bins is asked again",
       {200, 300, 0, 0},
       "10, 11\nn\n",
       21,
       23,
       {refusal, question + "10, 11\n"},
       {}},
      {"... until nothing is wanted", {200, 300, 0, 0}, "0 0\n", 1, 0, {refusal}, {"Reprint"}},
  };
  // Expected bins follow from k = f / 0.5 + 1: 25 to 35 MHz gives bins 51 to 71, and 10 to 11 MHz
  // gives 21 to 23. Ends of 0 and -1 give 2 to 256, so bin 1 is left alone.
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    transformed(three_lines());
    // Takes 512 bins although the spectrum ends at bin 256 (127.5 MHz), so a write past its end
    // would show too.
    const Spectrum before = current(fftdata, 512);
    // The answers must be queued before the command runs, since it reads them while it is running.
    feed(c.answers);
    see_zero(session_, c.args);
    const std::string out = take_out();
    for (std::int32_t k = 1; k <= 512; ++k) {
      const bool zeroed = k >= c.first && k <= c.last;
      // An ASSERT leaves the test at the first wrong bin, so one bad range does not print hundreds
      // of failures. The comparison is exact because untouched bins must keep their very values.
      ASSERT_EQ(fftdata.tran[k - 1], zeroed ? std::complex<float>{} : before[k - 1]) << "bin " << k;
    }
    for (const std::string& s : c.shown) EXPECT_TRUE(holds(out, s)) << s << "\n" << out;
    for (const std::string& s : c.not_shown) EXPECT_FALSE(holds(out, s)) << s << "\n" << out;
    // Whatever was zeroed, the lists now wait for the next ALL (no reprint was asked for).
    EXPECT_EQ(peaklists.peaks_done, c.first > c.last);
  }
}

TEST_F(SeeTest, ZeroRecomputesTheStatisticsAndTheListsFollowWhenNextNeeded) {
  transformed(three_lines());
  feed("n\n");
  // Clears bins 161 to 241, 81 of the 254 that count, and with them the strongest line at bin 201.
  // That leaves 173 bins with power: 171 of the floor and two lines.
  see_zero(session_, MenuArgs{-1, 0, 0, 0});
  // Left: 171 floor bins of power 1 and the lines of power 25 and 9 among 254 bins.
  EXPECT_FLOAT_EQ(stats.avgraw, 205.0f / 254.0f);
  // Peaks above 7 times the raw average are left out: 7 * 205 / 254 is about 5.65, so the lines of
  // power 25 and 9 drop out of both the sum and the count, leaving 171 over 254 - 2 bins.
  EXPECT_FLOAT_EQ(stats.avgpow, 171.0f / 252.0f);
  // The strongest line left is the one at 30 MHz, bin 30 / 0.5 + 1 = 61.
  EXPECT_EQ(stats.ipkmax, 61);
  EXPECT_FALSE(holds(take_out(), "Peak in bin"));
  EXPECT_EQ(take_prt(), "");
  // ZERO only marked the lists as out of date; this command rebuilds them, and the cleared 100 MHz
  // line must be gone from the table.
  see_all(session_);
  EXPECT_EQ(table_frequencies(take_out()), (std::vector<float>{30, 70}));
}

TEST_F(SeeTest, ZeroOfTheWholeSpectrumWithReprintGivesZeroAverages) {
  transformed(three_lines());
  // The upper end of 1000 MHz lies beyond the spectrum and is accepted as its end. The "y" asks
  // for the reprint, which goes to both the console and the print file.
  feed("0, 1000\ny\n");
  see_zero(session_, MenuArgs{});
  // With no power left the averages must print as 0.00, not as the result of a division by zero.
  // The strongest bin then falls on bin 2, the first that counts, at (2 - 1) * 0.5 MHz.
  EXPECT_EQ(take_prt(),
            "\n"
            " Avg Power excl. 1st & Last bins  =   0.00    \n"
            " Avg Power excl. peaks above 7*raw avg =   0.00    \n"
            "\n"
            " Theor Avg Power =   0.00       Max Power =   0.00    \n"
            "\n"
            " Peak in bin #    2  at  0.50000     MHz.\n"
            "\n"
            " -- Avg Power Sans Peaks used to calc. Conf Levels --\n"
            "\n");
  EXPECT_TRUE(holds(take_out(),
                    " Reprint statistics? y\n\n  Peak in bin #     2  at     0.50000     MHz.\n"));
  EXPECT_TRUE(peaklists.peaks_done);  // rebuilt at once, and empty
  EXPECT_EQ(peaklists.npk, 0);
}

// ---- PHASCOR -----------------------------------------------------------------------------------

// A spectrum that is zero but for two lines: 10 exp(0.7 i) at bin 201 (100 MHz) and
// 5 exp(-i) at bin 61 (30 MHz); tmin 0.125 us.
SpectrumSpec two_lines_on_zero() {
  SpectrumSpec s;
  // Without a floor, the sum over a range comes from the lines inside it alone, so the expected
  // phase can be read straight from the line.
  s.floor = {0.0f, 0.0f};
  s.lines = {{201, 10.0f, 0.7f}, {61, 5.0f, -1.0f}};
  return s;
}

std::complex<float> rotation(double radians) {
  // The angle is worked out in double and narrowed only at the end, so the expected factor adds
  // little rounding of its own.
  return std::complex<float>(std::polar(1.0, radians));
}

struct PhasCase {
  const char* what;
  SpectrumSpec spectrum;
  std::function<void()> before;  // session state set up before the command
  MenuArgs args;
  std::string answers;
  // The factor bin k (1-based) must have been multiplied by; empty: unchanged.
  std::function<std::complex<float>(int)> factor;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
  // Runs last, after the bins and the text have been compared, for what a case expects in the
  // session state.
  std::function<void()> check;
};

TEST_F(SeeTest, PhascorRotatesTheSpectrumAsAsked) {
  constexpr double kPi = std::numbers::pi;
  const auto nothing = [&] {};
  const auto first_order = [](double t1) {  // exp(i 2 pi (k - 1) dfreq t1), dfreq 0.5 MHz
    // t1 is captured by value because the returned function is called long after first_order has
    // returned. MHz times microseconds gives turns: for t1 = 0.125, bin 201 turns by 100 * 0.125 =
    // 12.5 turns, or 25 pi.
    return [t1](int k) { return rotation(2 * kPi * (k - 1) * 0.5 * t1); };
  };
  const PhasCase cases[] = {
      {"automatic: the range's only line becomes real and positive",
       two_lines_on_zero(),
       nothing,
       {},
       "y\n95, 105\nn\n",
       [](int) { return rotation(-0.7); },
       {" (Default selected peak range =  0.50,  127.50)\n",
        " New selected peak range (MHz)? {<0,<0 means manual phase} 95, 105\n", " dPHI0 = -40.10"},
       {"Current PHI0"},
       [&] {
         // 95 to 105 MHz covers bins 191 to 211, where only bin 201 is not zero. Its 10 exp(0.7 i)
         // times exp(-0.7 i) gives 10, real and positive.
         EXPECT_NEAR(fftdata.tran[200].real(), 10.0f, 1e-5f);
         EXPECT_NEAR(fftdata.tran[200].imag(), 0.0f, 1e-5f);
         EXPECT_NEAR(seectrl.dphi0, -0.7f, 1e-6f);
         EXPECT_EQ(seectrl.phi0, 0.0f);  // the automatic mode does not accumulate
         // The range used becomes the default offered next time, and l1_stpass goes false to say
         // that such a range now exists.
         EXPECT_FLOAT_EQ(seectrl.phlo, 95.0f);
         EXPECT_FLOAT_EQ(seectrl.phhi, 105.0f);
         EXPECT_FALSE(seectrl.l1_stpass);
       }},
      {"after ALL the first default is the first row +- two widths",
       three_lines(),
       [&] { see_all(session_); },
       {},
       "y\n\nn\n",
       // 100 MHz +- 2 widths of 5/9 MHz: bins 199 ... 203, the line 10 and four floor bins i
       // sum to 10 + 4i.
       [](int) { return rotation(-std::atan2(4.0, 10.0)); },
       {" (Default selected peak range = 98.89,  101.11)\n"},
       {},
       [&] { EXPECT_NEAR(seectrl.dphi0, -std::atan2(4.0f, 10.0f), 1e-6f); }},
      {"later corrections keep the last range as default",
       two_lines_on_zero(),
       [&] {
         // Puts the session in the state an earlier correction leaves. 20 to 40 MHz holds only the
         // line at bin 61 with phase -1, so the factor is exp(+1 i).
         seectrl.l1_stpass = false;
         seectrl.phlo = 20.0f;
         seectrl.phhi = 40.0f;
       },
       {},
       "y\n\nn\n",
       [](int) { return rotation(1.0); },
       {" (Default selected peak range = 20.00,   40.00)\n"},
       {},
       nothing},
      {"typed ends are limited to the spectrum",
       two_lines_on_zero(),
       nothing,
       {},
       "y\n0.1, 5000\nn\n",
       [](int) { return rotation(-std::arg(std::polar(10.0, 0.7) + std::polar(5.0, -1.0))); },
       {},
       {},
       [&] {
         // The limits are bin 2 at 0.5 MHz and bin 256 at 127.5 MHz. Both lines lie between them,
         // so the phase removed is that of their sum.
         EXPECT_FLOAT_EQ(seectrl.phlo, 0.5f);
         EXPECT_FLOAT_EQ(seectrl.phhi, 127.5f);
       }},
      {"manual: -1 -1 and 90 degrees multiply by i",
       three_lines(),
       nothing,
       {},
       "y\n-1, -1\n90\nn\n",
       [](int) { return std::complex<float>(0.0f, 1.0f); },
       {"  Current PHI0 = 0.\n", " Input phase increment (deg): 90\n",
        " dPHI0 =  90.;   e(i*dPHI0)= (-4.37113883E-08,1.)\n"},
       {},
       [&] {
         // Unlike the automatic mode, a manual increment is added to phi0, here from 0 to 90
         // degrees; dphi0 keeps the last increment alone.
         EXPECT_FLOAT_EQ(seectrl.phi0, static_cast<float>(kPi / 2));
         EXPECT_FLOAT_EQ(seectrl.dphi0, static_cast<float>(kPi / 2));
       }},
      {"manual again: the current PHI0 has risen by the last increment",
       three_lines(),
       [&] {
         // Starts from 90 degrees already applied. The increment of -45 turns the bins by -45
         // only, while phi0 ends at 45 degrees, pi / 4.
         seectrl.phi0 = static_cast<float>(kPi / 2);
         seectrl.l1_stpass = false;
       },
       {},
       "y\n-1, -1\n-45\nn\n",
       [](int) { return rotation(-kPi / 4); },
       {"  Current PHI0 =  90.\n", " dPHI0 = -45.;   e(i*dPHI0)="},
       {},
       [&] { EXPECT_FLOAT_EQ(seectrl.phi0, static_cast<float>(kPi / 4)); }},
      {"first order alone, empty answer: T_1 = tmin",
       three_lines(),
       nothing,
       {},
       "n\ny\n\n",
       first_order(0.125),
       {" T_1 in nanoseconds? (Default is FFT T_1) \n"},
       {"dPHI0", "Default selected"},
       nothing},
      {"first order with tmin 0 changes nothing",
       [&] {
         // The lambda is called on the spot, so the case stores a finished spectrum. The empty
         // answer takes T_1 = tmin = 0, which makes the angle 0 at any bin.
         SpectrumSpec s = three_lines();
         s.tmin = 0.0f;
         return s;
       }(),
       nothing,
       {},
       "n\ny\n\n",
       [](int) { return std::complex<float>(1.0f, 0.0f); },
       {},
       {},
       nothing},
      {"first order in nanoseconds",
       three_lines(),
       nothing,
       {},
       "n\ny\n625\n",
       first_order(0.625),
       {},
       {},
       nothing},
      {"both orders: the zeroth order is found after the first",
       two_lines_on_zero(),
       nothing,
       {},
       "y\n95, 105\ny\n250\n",
       [](int k) {
         // The phase bin 201 gains from the first-order turn with 250 ns: 100 MHz * 0.25 us = 25
         // turns. Taking it off again in the factor leaves exp(-0.7 i) at bin 201, and its
         // neighbour turns by a further pi / 4.
         const double theta201 = 2 * kPi * 200 * 0.5 * 0.25;
         return rotation(2 * kPi * (k - 1) * 0.5 * 0.25 - 0.7 - theta201);
       },
       {},
       {},
       [&] {
         EXPECT_NEAR(fftdata.tran[200].real(), 10.0f, 1e-4f);
         EXPECT_NEAR(fftdata.tran[200].imag(), 0.0f, 1e-4f);
       }},
      {"no to both: unchanged, and typed values are the next range",
       two_lines_on_zero(),
       nothing,
       {3, 5, 0, 0},
       "n\nn\n",
       nullptr,
       {},
       {"Default selected", "dPHI0"},
       [&] {
         // The typed values are kept as the range even though no correction was made, but
         // l1_stpass stays true because none was done.
         EXPECT_FLOAT_EQ(seectrl.phlo, 3.0f);
         EXPECT_FLOAT_EQ(seectrl.phhi, 5.0f);
         EXPECT_TRUE(seectrl.l1_stpass);
       }},
      {"a range summing to zero defines no phase: nothing changes",
       two_lines_on_zero(),
       nothing,
       {},
       "y\n40, 50\ny\n\n",
       nullptr,
       {" No phase: the spectrum sums to zero from   40.00000 to   50.00000 MHz;\n nothing "
        "changed.\n"},
       {"dPHI0"},
       [&] {
         EXPECT_FLOAT_EQ(seectrl.phlo, 0.5f);  // the range offered stays the default
         EXPECT_FLOAT_EQ(seectrl.phhi, 127.5f);
         // The first-order correction had been accepted here, yet it is not applied either: a
         // failed zeroth order leaves the whole spectrum as it was.
         EXPECT_EQ(seectrl.dphi0, 0.0f);
       }},
      {"a range without bins is refused before the first-order question",
       two_lines_on_zero(),
       nothing,
       {},
       "y\n200, 300\n",
       nullptr,
       {" No frequency bin from  200.00000 to  127.50000 MHz;\n"},
       {"First order", "dPHI0"},
       [&] {
         // The upper end was cut from 300 to 127.5 MHz, below the lower end of 200, so the range
         // is empty. The refused range must not replace the default.
         EXPECT_FLOAT_EQ(seectrl.phlo, 0.5f);
         EXPECT_FLOAT_EQ(seectrl.phhi, 127.5f);
       }},
  };
  for (const PhasCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    // atan2(0, -1) is pi. The value is set after the reset so that it is in place for the
    // transform and the command.
    fftctrl.twopi = 2.0f * static_cast<float>(std::atan2(0.0, -1.0));
    transformed(c.spectrum);
    // Runs after the transform because some setups call see_all, which needs a spectrum to list.
    c.before();
    // Throws away what the setup printed, such as the table of see_all, so that the text checks
    // see only the output of PHASCOR.
    take_out();
    const Spectrum before = current(fftdata, 512);
    feed(c.answers);
    see_phascor(session_, c.args);
    const std::string out = take_out();
    for (int k = 1; k <= 512; ++k) {
      // An empty std::function tests false, so a case with nullptr expects its bins unchanged.
      const std::complex<float> want = c.factor ? before[k - 1] * c.factor(k) : before[k - 1];
      // Grows with the size of the bin, as float rounding does: 2.2e-5 for the line of 10 and 2e-6
      // for an empty bin.
      const float tolerance = 2e-6f * (1.0f + std::abs(before[k - 1]));
      ASSERT_NEAR(fftdata.tran[k - 1].real(), want.real(), tolerance) << "bin " << k;
      ASSERT_NEAR(fftdata.tran[k - 1].imag(), want.imag(), tolerance) << "bin " << k;
    }
    for (const std::string& s : c.shown) EXPECT_TRUE(holds(out, s)) << s << "\n" << out;
    for (const std::string& s : c.not_shown) EXPECT_FALSE(holds(out, s)) << s << "\n" << out;
    c.check();
  }
}

// The table after a correction shows the phases of the corrected spectrum.
TEST_F(SeeTest, PeakPhasesFollowTheCorrection) {
  transformed(two_lines_on_zero());
  feed("y\n95, 105\nn\n");
  // No see_all follows, so the command itself must leave the phases up to date. Bin 61 had phase
  // -1 and turned by -0.7, and its time shift is 2 pi * 30 MHz * 0.125 us = 7.5 pi; fmod brings
  // the total of 21.862 down to about 3.012.
  see_phascor(session_, MenuArgs{});
  // Bin 201 is now real: its phase is the time shift alone, 2 pi 100 MHz 0.125 us = 25 pi.
  EXPECT_NEAR(peaklists.ppeak[0], std::fmod(25 * std::numbers::pi, 2 * std::numbers::pi), 1e-5);
  // Bin 61 turned by -0.7 too.
  EXPECT_NEAR(peaklists.ppeak[1], std::fmod(-1.7 + 7.5 * std::numbers::pi, 2 * std::numbers::pi), 1e-5);
}

// ---- The computations ----------------------------------------------------------------------------

TEST(PhaseFactors, ZerothOrderTurnsTheSumRealAndPositiveAndRefusesAZeroSum) {
  const std::vector<std::complex<float>> bins = {{1, 2}, {-3, 0.5}, {0.25, -1}};
  // The second argument is the 0-based index of the first bin given and counts only with a time
  // offset. The sum is -1.75 + 1.5 i, of size 2.305, so the factor is about -0.759 - 0.651 i.
  const auto c = zeroth_order_factor(bins, 0, 0.5f, std::nullopt);
  ASSERT_TRUE(c);
  std::complex<double> sum = 0;
  for (auto z : bins) sum += std::complex<double>(z);
  const std::complex<double> turned = sum * std::complex<double>(*c);
  EXPECT_NEAR(std::abs(*c), 1.0, 1e-6);
  EXPECT_NEAR(turned.imag(), 0.0, 1e-6);
  // A sum turned to the negative real axis would also have no imaginary part, so the sign needs
  // its own check.
  EXPECT_GT(turned.real(), 0.0);

  const std::vector<std::complex<float>> cancel = {{1, 1}, {-1, -1}};
  EXPECT_FALSE(zeroth_order_factor(cancel, 0, 0.5f, std::nullopt));
  EXPECT_FALSE(zeroth_order_factor({}, 0, 0.5f, std::nullopt));
  const std::vector<std::complex<float>> nan = {{std::nanf(""), 0}};
  // A NaN sum has no phase either. Comparisons with NaN are false, so a plain "is it too small"
  // test would let it through.
  EXPECT_FALSE(zeroth_order_factor(nan, 0, 0.5f, std::nullopt));

  // With a first-order offset the bins are summed as that correction leaves them: bins 2 and 3
  // of a 1 MHz grid turn by 2 pi k t1 with t1 = 0.25 us, by i and -1, so (1, 1) sums to
  // -1 + i and the factor is (-1 - i) / sqrt 2.
  const std::vector<std::complex<float>> pair = {{1, 0}, {1, 0}};
  const auto c1 = zeroth_order_factor(pair, 1, 1.0f, 0.25f);
  ASSERT_TRUE(c1);
  EXPECT_NEAR(c1->real(), -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(c1->imag(), -std::sqrt(0.5f), 1e-6f);
  // ... and (1, i) turns into (i, -i), which cancels but for rounding: no phase.
  const std::vector<std::complex<float>> opposite = {{1, 0}, {0, 1}};
  EXPECT_FALSE(zeroth_order_factor(opposite, 1, 1.0f, 0.25f));
}

// The step is 0.0125 * 3.2 = 0.04 turns per bin, so bin index 25 is back at 1 after a full turn
// and index 1999 has made 79.96 turns. The same 1e-6 holds there, which leaves no room for an
// error that builds up from bin to bin.
TEST(PhaseFactors, FirstOrderTurnsBinKByTwoPiKStepOffset) {
  std::vector<std::complex<float>> s(2000, {1.0f, 0.0f});
  apply_first_order(s, 0.0125f, 3.2f);
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{25}, std::size_t{1999}}) {
    // Uses the float constants passed to the function, widened to double, so both sides start from
    // the same rounded step and offset.
    const double theta = 2 * std::numbers::pi * static_cast<double>(k) * 0.0125f * 3.2f;
    EXPECT_NEAR(s[k].real(), std::cos(theta), 1e-6) << k;
    EXPECT_NEAR(s[k].imag(), std::sin(theta), 1e-6) << k;
  }
}

}  // namespace
}  // namespace zeltra::driver
