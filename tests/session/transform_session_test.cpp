// Sessions of DATA and FFT(GO) through the whole program in batch mode: runs of every spectrum
// type and DB tables loaded, complex parts, the reports on the terminal and in FFT.PRT, the time
// plot drawn to a PNG file, the largest transform, and Laplace damping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plot/png_image.h"
#include "session/session_support.h"

namespace zeltra::testing {
namespace {

const std::string kMicro = "\xB5";

// 10 ns bins, t0 at bin 100: good data from t = 0.05 µs; four detectors in quadrature.
const std::string kRun = "--bin-code 10000000 --t0 100 --bins 1200 --n0 20000 --bg 5 --hists 4 "
                         "--signal A=0.2,f=5,phi=0,lambda=0 ";
const std::string kLoad = "DATA\nn\nrun.pik\n";
const std::string kGo = "FFT(GO)\nn\n";
const std::string kEnd = "QUIT\nQUIT\n";
const std::string kFitted = " Fitted Parameters for last-read data:   NORM =";

std::string fft_record(int nfbins, int npts) {
  char line[80];
  std::snprintf(line, sizeof line, "\n %6d-bin Fast Fourier Transform on%6d   10.000-nsec data bins\n",
                nfbins, npts);
  return line;
}

TEST(TransformSession, DataAndTransformOfEveryKind) {
  const std::vector<std::pair<std::string, std::string>> run = {{"run.pik", kRun}};
  const std::string zeros = db_table(64, 0.0, 0.01, [](int) { return 0.0; }, 0.1);
  const std::string monotonic = " ERROR:  Time (X) values do not increase monotonically.\n";
  const SessionCase cases[] = {
      {"raw counts: N0 and B fitted, per packed bin of two raw bins",
       {{"raw.pik", "--bin-code 10000000 --t0 100 --bins 3100 --n0 20000 --bg 100 --hists 1 "
                    "--signal A=0"}},
       {},
       "DATA\nn\nraw.pik\nHIST_# 1\nTIMES 0,0,20\n\n" + kGo + kEnd,
       {"SPECT: TIMES 0,0,20\n", " Got data.  Do FFT...\nFFT: FFT(GO)\n", "  Theor Avg Pwr ="},
       {kFitted, "\n Numerical fits on time interval requested:\n\n  Theor Avg Pwr =",
        "-bin Fast Fourier Transform on  1497   20.000-nsec data bins\n"},
       {},
       {},
       [](const ScratchDir&, const BatchRun&, const std::string& prt) {
         EXPECT_NEAR(number_after(prt, "NORM ="), 2 * 20000.0, 2 * 200.0);
         EXPECT_NEAR(number_after(prt, "BKGND ="), 2 * 100.0, 2 * 1.0);
       }},
      {"lifetime corrected",
       run,
       {},
       kLoad + "SPEC_TYP 1\nHIST_# 1\n\n" + kGo + kEnd,
       {" Ready to pack  1095  0.010000-" + kMicro + "s bins from  0.050000 to  11.000000 " +
            kMicro + "s\n Got data.  Do FFT...\n",
        "  Theor Avg Pwr =", " Plot TIME Spectrum S(t)? n\n", "SEE: "},
       {kFitted, fft_record(2048, 1095),
        "  NONE apodization on first 0.      and last 0.       " + kMicro + "s, \n"},
       {},
       {},
       [](const ScratchDir&, const BatchRun&, const std::string& prt) {
         EXPECT_NEAR(number_after(prt, "NORM ="), 20000.0, 400.0);
       }},
      {"asymmetry: no fitted parameters",
       run,
       {},
       kLoad + "SPEC_TYP 2\nHIST_# 1,3\n\n" + kGo + kEnd,
       {" Got data.  Do FFT...\n", "SEE: "},
       {fft_record(2048, 1095)},
       {},
       {"Fitted Parameters"},
       {}},
      {"ratio",
       run,
       {},
       kLoad + "SPEC_TYP 3\nHIST_# 1,3\n\n" + kGo + kEnd,
       {" Got data.  Do FFT...\n", "SEE: "},
       {fft_record(2048, 1095)},
       {},
       {"Fitted Parameters"},
       {}},
      {"rotating frame: frequencies shifted, the frame reported",
       run,
       {},
       kLoad + "SPEC_TYP 4, 4.5\n\nHIST_# 1,3,4,2\n\n" + kGo + kEnd,
       {"     ROTATING REFERENCE FRAME  Frequency =     4.50000 MHz\n Plot TIME Spectrum S(t)? "},
       {"  by steps of  0.244141E-01 from  -45.48     to   54.48     MHz\n",
        "     ROTATING REFERENCE FRAME  Frequency =     4.50000 MHz\n"},
       {},
       {},
       {}},
      {"complex parts, the imaginary one two bins earlier",
       run,
       {},
       "COMPLEX\ny\n" + kLoad + "SPEC_TYP 1\nHIST_# 1\nTIMES 0.1,5,10\n\n" +
           "n\nrun.pik\nHIST_# 2\nTIMES 0.08,5,10\n\n" + kGo + kEnd,
       {"\n     OK, first get Real part, then Imaginary.\n     NOTE: Take great care with NT0!\n\n"
        "FFT: DATA\n\n     OK, first get Real part, then Imaginary.\n",
        " Ready to pack   490", "\n Got Real part; now read in Imaginary part...\n\nRead in .DB data? n\n",
        " Ready to pack   492", " Got data.  Do FFT...\n"},
       {fft_record(2048, 492)},
       {},
       {},
       {}},
      {"complex parts starting together",
       run,
       {},
       "COMPLEX\ny\n" + kLoad + "SPEC_TYP 1\nHIST_# 1\nTIMES 0.1,5,10\n\n" +
           "n\nrun.pik\nHIST_# 2\n\n" + kGo + kEnd,
       {" Got Real part; now read in Imaginary part...", " Got data.  Do FFT...\n"},
       {fft_record(2048, 490)},
       {},
       {},
       {}},
      {"complex parts, the imaginary one three bins later",
       run,
       {},
       "COMPLEX\ny\n" + kLoad + "SPEC_TYP 1\nHIST_# 1\nTIMES 0.1,5,10\n\n" +
           "n\nrun.pik\nHIST_# 2\nTIMES 0.13,5,10\n\n" + kGo + kEnd,
       {" Ready to pack   490", " Ready to pack   487", " Got data.  Do FFT...\n"},
       {fft_record(2048, 490)},
       {},
       {},
       {}},
      {"a DB table that is not equally spaced",
       {},
       {{"bad.db", " DATA T Y\n0,,,1,,,\n0.1,,,2,,,\n0.3,,,3,,,\n0.2,,,4,,,\n\n"}},
       "DATA\ny\n@bad.db\n1\n2\nFFT(GO)\n" + kEnd,
       {"    4 data points.  Total now     4\n" + monotonic + "FFT: FFT(GO)\n No DATA yet!\n"},
       {},
       {"Got data"},
       {},
       {}},
      {"a DB table of one point",
       {},
       {{"one.db", " DATA T Y\n0,,,1,,,\n\n"}},
       "DATA\ny\n@one.db\n1\n2\n" + kEnd,
       {" ERROR:  A time spectrum needs at least 2 points; the table gave     1.\nFFT: QUIT\n"},
       {},
       {"Got data"},
       {},
       {}},
      {"the time plot drawn to a PNG file, then the transform",
       run,
       {},
       kLoad + "SPEC_TYP 2\nHIST_# 1,3\n\n" +
           "FFT(GO)\ny\n1,200\nn\nHARDCOPY\ntime.png/png\nEXIT\n0,0\n" + kEnd,
       {" Plot TIME Spectrum S(t)? y\n   1095 bins of \"Signal\" -- What range shall we PLOT? (0,0: none) 1,200\n"
        " Signal loaded.  Overlay Another? n\nDOPLOT: HARDCOPY\n",
        "DOPLOT: EXIT\n   1095 bins of \"Signal\" -- What range shall we PLOT? (0,0: none) 0,0\n", "SEE: "},
       {},
       {},
       {},
       [](const ScratchDir& dir, const BatchRun&, const std::string&) {
         plot::testing::PngImage image;
         ASSERT_TRUE(plot::testing::read_png(dir.file("time.png"), image));
         EXPECT_EQ(image.width, 800u);
         EXPECT_EQ(image.height, 600u);
         if (!image.has_pixels) return;
         // The real part's markers are red (colour index 2).
         int red = 0;
         for (unsigned y = 0; y < image.height; ++y)
           for (unsigned x = 0; x < image.width; ++x) {
             const std::uint8_t* p = &image.rgb[3 * (std::size_t{y} * image.width + x)];
             red += p[0] > 150 && p[1] < 120 && p[2] < 120;
           }
         EXPECT_GT(red, 500);
       }},
      {"overlay: back to the FFT menu without a transform",
       run,
       {},
       kLoad + "SPEC_TYP 2\nHIST_# 1,3\n\n" + "FFT(GO)\ny\n1,10\ny\n" + kEnd,
       {" Signal loaded.  Overlay Another? y\nFFT: QUIT\n"},
       {},
       {},
       {},
       {}},
      {"the largest transform",
       {{"long.pik", "--hists 1 --bins 262144 --n0 2000 --signal A=0.2,f=40,lambda=0"}},
       {},
       "FREQBINS 262144\nDATA\nn\nlong.pik\nSPEC_TYP 1\nHIST_# 1\n\n" + kGo + kEnd,
       {"FFT: FREQBINS 262144\nFFT: DATA\n", " Got data.  Do FFT...\n", "SEE: "},
       {"\n 262144-bin Fast Fourier Transform on261939    0.781-nsec data bins\n"},
       {},
       {},
       {}},
      {"Laplace damping",
       run,
       {},
       "LAPLACE 0.3\n" + kLoad + "SPEC_TYP 2\nHIST_# 1,3\n\n" + kGo + kEnd,
       {" Plot TIME Spectrum S(t)? n\n Normalizing Laplace amplitudes...\n", "SEE: "},
       {"  NONE apodization", " Normalizing Laplace amplitudes...\n"},
       {},
       {},
       {}},
      {"Laplace damping of data that are all zero",
       {},
       {{"zero.db", zeros}},
       "LAPLACE 0.3\nDATA\ny\n@zero.db\n1\n2\n" + kGo + kEnd,
       {" *** Laplace amplitudes not normalized: the real data in the time range are all zero"
        " ***\n",
        "SEE: "},
       {" *** Laplace amplitudes not normalized"},
       {"Normalizing"},
       {"Normalizing"},
       {}},
  };
  // In a sanitizer build the program would list the leak suppressions its plot devices needed
  // (the font cache) on the error stream, which must stay empty here.
  ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
  for (const SessionCase& c : cases) play_session(c);
}

// The reports of one transform, character for character: a DB table of 100 points 10 ns apart,
// y = 0.5 cos(2 pi 5 t) with errors 0.1, no apodization, 2048 frequency bins.
TEST(TransformSession, ReportsOnTheTerminalAndInThePrintFile) {
  ScratchDir dir;
  write_file(dir.file("c.db"), db_table(100, 0.0, 0.01, [](int i) {
               return 0.5 * std::cos(2 * 3.14159265358979 * 5 * 0.01 * i);
             }, 0.1));
  const BatchRun run = run_batch(dir, "DATA\ny\n@c.db\n1\n2\nFFT(GO)\nn\n" + kEnd);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(in_order(run.out, {"  100 data points.  Total now   100\n"
                                 " Got data.  Do FFT...\n"
                                 "FFT: FFT(GO)\n"
                                 "  Theor Avg Pwr =  0.1600E-02,  Mean Sq Ampl =  0.1250    \n"
                                 " Plot TIME Spectrum S(t)? n\n"}));
  // Theor Avg Pwr: g^2 100 (0.1)^2 with g = 2 4096 / (2048 100); Mean Sq Ampl: 0.25 / 2.
  const std::string reports =
      "\n"
      " Fitted Parameters for last-read data:   NORM =   0.000    ,   BKGND =   0.000    \n"
      "\n"
      " Numerical fits on time interval requested:\n"
      "\n"
      "  Theor Avg Pwr =  0.1600E-02,  Mean Sq Ampl =  0.1250    \n"
      "\n"
      "   2048-bin Fast Fourier Transform on   100   10.000-nsec data bins\n"
      "  (filling zeros if needed to make NbinsFFT twice NFBINS)\n"
      "  by steps of  0.244141E-01 from  0.2441E-01 to   49.98     MHz\n"
      "\n"
      "  NONE apodization on first 0.      and last 0.       " + kMicro + "s, \n"
      "          with apodization time constant =0.       " + kMicro + "s\n"
      "\n";
  const std::string prt = read_file(dir.file("FFT.PRT"));
  // What follows belongs to the statistics of the spectrum.
  EXPECT_EQ(prt.substr(0, reports.size()), reports);
}

// True when every byte above 0x7F belongs to a well-formed two-byte UTF-8 character (all the
// program writes of its own).
bool utf8_of_latin1(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size() ||
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80)
      return false;
    ++i;
  }
  return true;
}

// Under a UTF-8 locale the transcript (not a terminal here) and FFT.PRT are UTF-8; under a
// Latin-1 locale they are Latin-1; a command file in either is read alike.
TEST(TransformSession, TextInTheCharsetOfTheLocale) {
  const struct {
    const char* locale;
    std::string micro;
    bool utf8;
  } cases[] = {
      {"C.UTF-8", "\xC2\xB5", true},
      {"en_US.ISO-8859-1", "\xB5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ScratchDir dir;
    write_file(dir.file("c.db"), db_table(100, 0.0, 0.01, [](int i) {
                 return 0.5 * std::cos(2 * 3.14159265358979 * 5 * 0.01 * i);
               }, 0.1));
    // Comments of the command file in both charsets; the title typed with a micro sign.
    write_file(dir.file("go.cmd"), "! t in \xB5s\n! t in \xC2\xB5s\nFFT(GO)\nn\n");
    const BatchRun run = run_batch(
        dir, "TIME_RNG\n0,1\nDATA\ny\n@c.db\n1\n2\n@go.cmd\nBEST 4,6\n\nn\n" + kEnd, c.locale);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(in_order(run.out, {" FFT time range [" + c.micro + "s] (0,0: all): 0,1\n",
                                   " Rad/" + c.micro + "s"}));
    const std::string prt = read_file(dir.file("FFT.PRT"));
    EXPECT_TRUE(in_order(prt, {"and last 0.       " + c.micro + "s, \n"}));
    EXPECT_EQ(utf8_of_latin1(run.out), c.utf8);
    EXPECT_EQ(utf8_of_latin1(prt), c.utf8);
    EXPECT_EQ(run.out.find(c.utf8 ? "\xC3\x82" : "\xC2\xB5"), std::string::npos)
        << "a micro sign encoded twice, or left in UTF-8";
  }
}

// A time range longer than the data lays the window over the data, and says so: TIME_RNG 0,100
// with MEDIUM on the 6.2 us sample gives the line the amplitude of TIME_RNG 0,6.2 (0.398
// instead of 0.234: a window 100 us long hardly tapered the data).
TEST(TransformSession, TheWindowSpansTheData) {
  std::vector<double> amplitude;
  for (const char* range : {"0,100", "0,6.2"}) {
    SCOPED_TRACE(range);
    ScratchDir dir;
    write_file(dir.file("sample.pik"),
               read_file(std::string(ZELTRA_SOURCE_DIR) + "/examples/sample.pik"));
    const BatchRun run = run_batch(
        dir, "DATA\nn\nsample.pik\nSPEC_TYP 2\nHIST_# 1,3\nTIMES 0.01,6.2,10\n\nTIME_RNG " +
                 std::string(range) + "\nAPODIZE\nMEDIUM\n" + kGo + "BEST 1,2\n\nn\n" + kEnd);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find(" The window spans the data,") != std::string::npos,
              std::string(range) == "0,100")
        << run.out;
    amplitude.push_back(number_after(run.out, " Peak Ampl  ="));
  }
  EXPECT_NEAR(amplitude[0], amplitude[1], 0.002);
  EXPECT_NEAR(amplitude[1], 0.238, 0.005);
}

// The ramp windows say what they do on the terminal and in FFT.PRT.
TEST(TransformSession, ApodizationReports) {
  ScratchDir dir;
  write_file(dir.file("c.db"), db_table(101, 0.0, 0.01, [](int) { return 1.0; }, 0.1));
  const BatchRun run = run_batch(
      dir, "APODIZE\nEXPNTIAL\n0.25,0.5\n0.75\nDATA\ny\n@c.db\n1\n2\n" + kGo +
               "FFT\nAPODIZE\nPOWER 0.25,0.5,0.75,3\n" + kGo + "FFT\nAPODIZE STRONG\n" + kGo +
               "FFT\nAPODIZE SINE\n0,0\n" + kGo + "FFT\nAPODIZE NONE\n" + kGo + kEnd);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(in_order(run.out, {"FFT: FFT(GO)\n  APOD: Exponential over first   0.25 and last   0.5 " +
                                     kMicro + "s.\n  time constant =   0.75 " + kMicro + "s.\n",
                                 "FFT: FFT(GO)\n  APOD: Variable power exp over first   0.25 and last"
                                 "   0.5 " + kMicro + "s.\n  time constant =   0.75 " + kMicro +
                                     "s. Power =   3.\n",
                                 "FFT: FFT(GO)\n  APOD: Strong apodization over all time range\n",
                                 // Without regions a ramp tapers the last quarter of the 1 us.
                                 "FFT: FFT(GO)\n  APOD: Sine over first  0. and last   0.25 " +
                                     kMicro + "s.\n"}));
  EXPECT_TRUE(in_order(read_file(dir.file("FFT.PRT")),
                       {"  EXPONENTIAL apodization on first 0.25    and last 0.5      " + kMicro +
                            "s, \n          with apodization time constant =0.75     " + kMicro +
                            "s\n",
                        "  POWER apodization on first 0.25    and last 0.5      " + kMicro + "s, \n",
                        "  STRONG apodization on first",
                        "  SINE apodization on first 0.      and last 0.25     " + kMicro + "s, \n",
                        "  NONE apodization on first"}));
  // The window's name on the APODIZE line chooses it: "EVAL: NONE is not defined" no more.
  EXPECT_EQ(run.out.find("EVAL"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace zeltra::testing
