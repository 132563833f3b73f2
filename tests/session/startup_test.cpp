// Sessions of the zeltra program: start-up, the FFT-menu settings, the end of a session and
// the responses to signals, in batch mode and at a (pseudo) terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "session/session_support.h"
#include "support/pty_session.h"

namespace zeltra::testing {
namespace {

const std::string kBanner = "\n          ---    Z E L    T R A    ---\n\n";
const std::string kMicro = "\xB5";  // Latin-1, as written in the C locale

// ---- Batch sessions --------------------------------------------------------------------------

struct BatchCase {
  const char* what;
  std::string input;
  std::vector<std::string> transcript;  // in this order
  std::vector<std::string> absent;
};

TEST(BatchSession, MenusAnswerAsTyped) {
  const std::string range_q = " FFT time range [" + kMicro + "s] (0,0: all): ";
  const BatchCase cases[] = {
      {"TIME_RNG with its range asks nothing",
       "TIME_RNG 0.5, 8\nQUIT\nQUIT\n",
       {"FFT: TIME_RNG 0.5, 8\nFFT: QUIT\nSEE: QUIT\n"},
       {"time range"}},
      {"TIME_RNG alone asks",
       "TIME_RNG\n0.5,8\nQUIT\nQUIT\n",
       {"FFT: TIME_RNG\n", range_q + "0.5,8\n", "FFT: QUIT\n"},
       {}},
      {"FREQBINS beyond the largest",
       "FREQBINS 300000\nQUIT\nQUIT\n",
       {"FFT: FREQBINS 300000\n   Capped at 262144 freq bins, the largest.\nFFT: "},
       {}},
      {"FREQBINS rounding reported",
       "f 3000\nQUIT\nQUIT\n",
       {"FFT: f 3000\n   Rounded down to 2048 freq bins.\nFFT: "},
       {}},
      {"FREQBINS negative refused and asked again",
       "FREQBINS\n-100\n100\nQUIT\nQUIT\n",
       {"How many freq bins (power of 2; default 2048, max, 262144): -100\n", "must be at least 4",
        "How many freq bins", "100\n", "   Rounded down to 64 freq bins.\n"},
       {}},
      {"APODIZE WEAK asks nothing more",
       "APODIZE\nWEAK\nQUIT\nQUIT\n",
       {"FFT: APODIZE\nAPOD: WEAK\nFFT: QUIT\n"},
       {}},
      {"APODIZE EXPNTIAL asks regions and time constant",
       "APODIZE\nEXPNTIAL\n0.5,1\n\nQUIT\nQUIT\n",
       {"APOD: EXPNTIAL\n", " Apodization will be a function which ramps from a \n",
        "Apodization regions (early,late) in " + kMicro + "s [0,0: the last quarter]: 0.5,1\n",
        "Exponential time constant [" + kMicro + "s]? (Default = 2*TMU): \n", "FFT: QUIT\n"},
       {}},
      {"transform without data",
       "FFT(GO)\n\nQUIT\nQUIT\n",
       {"FFT: FFT(GO)\n No DATA yet!\nFFT: \n No DATA yet!\nFFT: QUIT\n"},
       {}},
      {"SEE menu help line and plot modes",
       "QUIT\n\n2DPLOT\nQUIT\n",
       {"SEE: \n  ? -- HELP, FFT -- RERUN FFT OR GET NEW DATA\n",
        "SEE: 2DPLOT\n     OK, 2-dimensional Plot this time.\nSEE: QUIT\n"},
       {}},
      {"back to the FFT menu from SEE",
       "QUIT\nFFT\nQUIT\n",
       {"FFT: QUIT\nSEE: FFT\nFFT: QUIT\n"},
       {"SEE: QUIT"}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const BatchRun run = run_batch(dir, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(kBanner, 0), 0u) << run.out;
    EXPECT_TRUE(in_order(run.out, c.transcript));
    for (const std::string& s : c.absent) EXPECT_EQ(run.out.find(s), std::string::npos) << s;
  }
}

TEST(BatchSession, QuitRightAfterStartShowsSeeMenuAndSecondQuitStops) {
  ScratchDir dir;
  const BatchRun run = run_batch(dir, "QUIT\nQUIT\nTIME_RNG\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Nothing after the second QUIT is read.
  EXPECT_EQ(run.out, kBanner + "FFT: QUIT\nSEE: QUIT\n");
}

TEST(BatchSession, EndOfInputStopsQuietly) {
  ScratchDir dir;
  const BatchRun run = run_batch(dir, "TIME_RNG 1 2\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The last prompt stays alone (the input layer may end its line).
  EXPECT_TRUE(run.out == kBanner + "FFT: TIME_RNG 1 2\nFFT: " ||
              run.out == kBanner + "FFT: TIME_RNG 1 2\nFFT: \n")
      << run.out;
}

// Each session starts its own print file; what an earlier one printed is kept under the first
// free FFT.PRT.n, and said (an empty one is simply reused).
TEST(BatchSession, PreviousPrintFileIsKept) {
  ScratchDir dir;
  write_file(dir.file("FFT.PRT"), "a report of an earlier session\n");
  write_file(dir.file("FFT.PRT.1"), "an older one\n");
  const BatchRun run = run_batch(dir, "QUIT\nQUIT\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(kBanner + " Previous FFT.PRT kept as FFT.PRT.2\nFFT: ", 0), 0u) << run.out;
  ASSERT_TRUE(file_exists(dir.file("FFT.PRT")));
  EXPECT_EQ(read_file(dir.file("FFT.PRT")), "");
  EXPECT_EQ(read_file(dir.file("FFT.PRT.1")), "an older one\n");
  EXPECT_EQ(read_file(dir.file("FFT.PRT.2")), "a report of an earlier session\n");
  const BatchRun again = run_batch(dir, "QUIT\nQUIT\n");
  EXPECT_EQ(again.out.find("Previous"), std::string::npos) << "an empty print file is not kept";
  EXPECT_FALSE(file_exists(dir.file("FFT.PRT.3")));
}

TEST(BatchSession, PrintFileThatCannotBeOpenedEndsTheProgram) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("FFT.PRT"));  // a directory takes its name
  const BatchRun run = run_batch(dir, "QUIT\nQUIT\n");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("open"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("FFT.PRT"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("FFT: "), std::string::npos) << run.out;
}

// ---- At a terminal ---------------------------------------------------------------------------

// The terminal turns each line end into CR LF.
std::string crlf(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

TEST(TerminalSession, BannerAndEmptyPrintFileBeforeTheFirstPrompt) {
  ScratchDir dir;
  write_file(dir.file("FFT.PRT"), "old contents\n");
  PtySession zeltra(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  ASSERT_TRUE(zeltra.wait_for("FFT: ")) << zeltra.output();
  // The banner first; the line editor may put terminal settings before its prompt.
  EXPECT_EQ(zeltra.output().rfind(crlf(kBanner), 0), 0u) << zeltra.output();
  EXPECT_EQ(zeltra.output().find("FFT: "), zeltra.output().size() - 5) << zeltra.output();
  // The program is waiting at its first prompt: the print file is already there, and empty.
  ASSERT_TRUE(file_exists(dir.file("FFT.PRT")));
  EXPECT_EQ(read_file(dir.file("FFT.PRT")), "");

  zeltra.send_line("time_rng");
  ASSERT_TRUE(zeltra.wait_for(" FFT time range [" + kMicro + "s] (0,0: all): ")) << zeltra.output();
  zeltra.send_line("0.5, 8");
  ASSERT_TRUE(zeltra.wait_for("FFT: ")) << zeltra.output();
  zeltra.send_line("QUIT");
  ASSERT_TRUE(zeltra.wait_for("SEE: ")) << zeltra.output();
  zeltra.send_line("QUIT");
  EXPECT_EQ(zeltra.wait_exit(), 0) << zeltra.output();
}

// The prompts and the help texts (Latin-1 files) in UTF-8.
TEST(TerminalSession, MicroSignShownInUtf8Locale) {
  ScratchDir dir;
  PtySession zeltra(kZeltra, {}, dir.path(), {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(zeltra.wait_for("FFT: "));
  zeltra.send_line("TIME_RNG");
  EXPECT_TRUE(zeltra.wait_for(" FFT time range [\xC2\xB5s] (0,0: all): ")) << zeltra.output();
  zeltra.send_line("??");
  ASSERT_TRUE(zeltra.wait_for("topic? ")) << zeltra.output();
  zeltra.send_line("TIME_RNG");
  EXPECT_TRUE(zeltra.wait_for("[\xC2\xB5s] (0,0: all): \".")) << zeltra.recent();
  EXPECT_EQ(zeltra.output().find("\xC3\x82"), std::string::npos);
}

// ---- Signals ---------------------------------------------------------------------------------

struct SignalCase {
  int sig;
  std::string message;
  int status;  // exit status, or 128 + signal
};

const SignalCase kSignalCases[] = {
    {SIGINT, "Interrupt", 1},
    {SIGTERM, "Killed", 1},
    {SIGFPE, "Floating Exception", 128 + SIGABRT},
    {SIGABRT, "IOT Trap", 128 + SIGABRT},
    {SIGQUIT, "Quit signal", 128 + SIGABRT},
    {SIGTRAP, "Trace trap", 128 + SIGABRT},
};

class SignalTest : public ::testing::Test {
 protected:
  // The aborts must not leave core files behind.
  void SetUp() override {
    struct rlimit none {
      0, 0
    };
    ::getrlimit(RLIMIT_CORE, &saved_);
    ::setrlimit(RLIMIT_CORE, &none);
  }
  void TearDown() override { ::setrlimit(RLIMIT_CORE, &saved_); }
  struct rlimit saved_ {};
};

// At the terminal an interrupt brings the person back to the prompt, the session kept; the other
// signals end the program as in batch mode.
TEST_F(SignalTest, AnInterruptAtTheTerminalPromptKeepsTheSession) {
  ScratchDir dir;
  PtySession zeltra(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  ASSERT_TRUE(zeltra.wait_for("FFT: "));
  zeltra.send("TIME_RNG 1");  // a line begun, given up by the interrupt
  ASSERT_TRUE(zeltra.wait_for("TIME_RNG 1")) << zeltra.output();
  zeltra.send("\x03");  // Ctrl-C, as typed
  ASSERT_TRUE(zeltra.wait_for(" *** Interrupted ***\r\n")) << zeltra.output();
  ASSERT_TRUE(zeltra.wait_for("FFT: ")) << zeltra.output();
  zeltra.send_line("QUIT");
  ASSERT_TRUE(zeltra.wait_for("SEE: ")) << zeltra.output();
  zeltra.send_line("QUIT");
  EXPECT_EQ(zeltra.wait_exit(), 0) << zeltra.output();
  EXPECT_EQ(zeltra.output().find("time range"), std::string::npos) << zeltra.output();
}

TEST_F(SignalTest, AtTheTerminalPrompt) {
  for (const SignalCase& c : kSignalCases) {
    if (c.sig == SIGINT) continue;
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    PtySession zeltra(kZeltra, {}, dir.path(), {"LC_ALL=C"});
    ASSERT_TRUE(zeltra.wait_for("FFT: "));
    zeltra.signal(c.sig);
    EXPECT_EQ(zeltra.wait_exit(), c.status);
    EXPECT_NE(zeltra.output().find(c.message + "\r\n"), std::string::npos) << zeltra.output();
  }
}

TEST_F(SignalTest, InBatchMode) {
  for (const SignalCase& c : kSignalCases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    BatchProcess zeltra(dir);
    ASSERT_TRUE(zeltra.wait_for_output("FFT: "));
    zeltra.signal(c.sig);
    EXPECT_EQ(zeltra.wait_exit(), c.status);
    EXPECT_EQ(zeltra.err(), c.message + "\n");
  }
}

}  // namespace
}  // namespace zeltra::testing
