// Whole sessions of the dialogue: the zeltra program driven from a script on standard input
// (batch mode) and through a pseudo-terminal, with settings commands, expressions, command
// files and the way a session ends. The transcripts are compared character for character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/session_support.h"
#include "support/eval_examples.h"
#include "support/pty_session.h"

namespace zeltra::testing {
namespace {

const std::string kBanner = "\n          ---    Z E L    T R A    ---\n\n";
const std::string kMicro = "\xB5";  // Latin-1, as written in the C locale
const std::string kFreqBinsPrompt = "How many freq bins (power of 2; default 2048, max, 262144): ";
// 2*pi in G20.8: eight significant digits in 16 columns, then 4 blanks.
const std::string kTwoPi = "       6.2831853    ";

// ---- Batch mode ------------------------------------------------------------------------------

// In batch mode each prompt is followed by the line read; lines read from a command file are
// echoed without a prompt (continuations with a leading "+"); "\=" evaluates silently.
TEST(DialogueBatch, SettingsExpressionsAndCommandFilesThenQuitTwice) {
  ScratchDir dir;
  write_file(dir.file("set.cmd"), "\"setting up\nTIME_RNG\n1,\\\n2\nfreq tw*1000\n\\L 1\n");
  const BatchRun run = run_batch(dir,
                                 "TIME_RNG 0.5, 8\n"
                                 "\\=2*pi\n"
                                 "\\=tw=2*pi\n"
                                 "FREQBINS tw*100\n"
                                 "@set.cmd\n"
                                 "QUIT\n"
                                 "QUIT\n"
                                 "TIME_RNG\n");  // never read: the second QUIT stops
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string pass =
      "\"setting up\nTIME_RNG\n1,\\\n+2\nfreq tw*1000\n   Rounded down to 4096 freq bins.\n\\L 1\n";
  EXPECT_EQ(run.out, kBanner +
                         "FFT: TIME_RNG 0.5, 8\n"
                         "FFT: \\=2*pi\n"  // no value shown in batch mode
                         "FFT: \\=tw=2*pi\n"
                         "FFT: FREQBINS tw*100\n"  // 628.3 bins, 512 used by the transform
                         "   Rounded down to 512 freq bins.\n"
                         "FFT: @set.cmd\n" +
                         pass + pass +  // "\L 1" as the last line: two passes
                         "FFT: QUIT\n"
                         "SEE: QUIT\n");
  EXPECT_EQ(read_file(dir.file("FFT.PRT")), "");
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct StopCase {
  const char* what;
  std::string input;
  std::string out;  // the whole transcript after the banner
  int status;
  std::string err;  // the whole error stream
};

// Every way a batch session stops: the end of the session or of its input with status 0 and
// nothing on the error stream; input the session cannot use with status 3 and the reason.
TEST(DialogueBatch, StopsWithItsStatus) {
  const StopCase cases[] = {
      {"QUIT right after start, then QUIT at the SEE menu",
       "QUIT\nQUIT\nQUIT\n",
       "FFT: QUIT\nSEE: QUIT\n", 0, ""},
      {"QUIT, then EXIT",
       "QUIT\nEXIT\n",
       "FFT: QUIT\nSEE: EXIT\n", 0, ""},
      {"an unrecognised command",
       "DATAX\nQUIT\n",
       "FFT: DATAX\n *** CMLI -- Unrecognized Command \"DATAX   \"\n\n", 3,
       "zeltra: stopped: unrecognised command \"DATAX\" at the prompt \"FFT:\"\n"},
      {"an empty line where the menu has no blank entry: eight blanks",
       "APODIZE\n\nNONE\n",
       "FFT: APODIZE\nAPOD: \n *** CMLI -- Unrecognized Command \"        \"\n\n", 3,
       "zeltra: stopped: unrecognised command \"\" at the prompt \"APOD:\"\n"},
      {"? lists nothing in batch mode",
       "?\nQUIT\n",
       "FFT: ?\n *** CMLI -- Unrecognized Command \"?       \"\n\n", 3,
       "zeltra: stopped: unrecognised command \"?\" at the prompt \"FFT:\"\n"},
      {"HELPME is HELP, unrecognised in batch mode",
       "HELPME\nQUIT\n",
       "FFT: HELPME\n *** CMLI -- Unrecognized Command \"HELPME  \"\n\n", 3,
       "zeltra: stopped: unrecognised command \"HELPME\" at the prompt \"FFT:\"\n"},
      {"a missing command file is said and stops the script",
       "@missing.cmd\nQUIT\nQUIT\n",
       "FFT: @missing.cmd\n *** ASK:  Cannot Open # 1 Indirect file on LUN 82: missing.cmd: No such "
       "file or directory\n",
       3, "zeltra: stopped: command file \"missing.cmd\" cannot be read: No such file or directory\n"},
      {"a file that includes itself: the eleventh level stops",
       "@inner\nQUIT\nQUIT\n",
       "FFT: @inner\n" + repeat("@inner\n", 10) +  // echoed once per level it opened
           "\n *** ASK:  Attempt to nest Indirect files more than 10 deep ***\n\n",
       3, "zeltra: stopped: command files nested more than 10 deep\n"},
      {"the end of the script",
       "TIME_RNG 1 2\n",
       "FFT: TIME_RNG 1 2\nFFT: \n", 0, ""},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("inner"), "@inner\n");
    const BatchRun run = run_batch(dir, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, kBanner + c.out);
  }
}

// ---- At a terminal ---------------------------------------------------------------------------

// One exchange: wait until `shown` has appeared, then type `typed` (nothing when null).
struct Step {
  std::string shown;
  const char* typed;
};

// Plays the steps; the program must then end with status 0.
void play(PtySession& z, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    ASSERT_TRUE(z.wait_for(s.shown)) << "waiting for \"" << s.shown << "\"\n" << screen(z.output());
    if (s.typed != nullptr) z.send_line(s.typed);
  }
  EXPECT_EQ(z.wait_exit(), 0) << screen(z.output());
}

TEST(DialogueTerminal, SettingsExpressionsAndQuitTwice) {
  ScratchDir dir;
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  play(z, {{"FFT: ", "TIME_RNG 0.5, 8"},
           {"FFT: ", "\\=2*pi"},
           {"6.2831853", nullptr},
           {"FFT: ", "\\=tw=2*pi"},
           {"6.2831853", nullptr},
           {"FFT: ", "freqbins"},
           {kFreqBinsPrompt, "tw*100"},
           {"freq bins.", nullptr},
           {"FFT: ", "apodize"},
           {"APOD: ", ""},  // the APOD menu has no blank entry
           {"APOD: ", "expntial"},
           {"(early,late) in " + kMicro + "s [0,0: the last quarter]: ", "[0.5, 1]"},  // typed back as shown
           {"(Default = 2*TMU): ", ""},
           {"FFT: ", "QUIT"},
           {"SEE: ", "QUIT"}});
  EXPECT_EQ(screen(z.output()),
            kBanner +
                "FFT: TIME_RNG 0.5, 8\n"  // given on the line: nothing asked
                "FFT: \\=2*pi\n" +
                kTwoPi + "\n" +
                "FFT: \\=tw=2*pi\n" + kTwoPi + "\n" +
                "FFT: freqbins\n" +
                kFreqBinsPrompt + "tw*100\n" +
                "   Rounded down to 512 freq bins.\n"
                "FFT: apodize\n"
                "APOD: \n"
                " *** CMLI -- Unrecognized Command \"        \"\n"
                "\n"
                "APOD: expntial\n"
                "  Apodization will be a function which ramps from a \n"
                "  low value to 1 from time 0 to \"early\", then remain \n"
                "  1 until \"late\" " + kMicro + "s from the end of the\n"
                "  time range, then will ramp to a low value \n"
                "Apodization regions (early,late) in " + kMicro + "s [0,0: the last quarter]: [0.5, 1]\n"
                "Exponential time constant [" + kMicro + "s]? (Default = 2*TMU): \n"
                "FFT: QUIT\n"
                "SEE: QUIT\n");
}

// Every example of the evaluator typed after "\\=" at the program's own prompt: each value or
// error appears, and the prompt comes back.
TEST(DialogueTerminal, EvaluatorExamplesAtThePrompt) {
  ScratchDir dir;
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  std::vector<std::string> typed;  // kept alive for the steps
  for (const EvalExample& e : eval_examples()) typed.push_back("\\=" + e.typed);
  std::vector<Step> steps;
  std::string expected = kBanner;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const EvalExample& e = eval_examples()[i];
    steps.push_back({"FFT: ", typed[i].c_str()});
    steps.push_back({e.shown.substr(0, e.shown.find('\n')), nullptr});
    expected += "FFT: " + typed[i] + "\n" + e.shown + "\n";
  }
  steps.push_back({"FFT: ", "QUIT"});
  steps.push_back({"SEE: ", "QUIT"});
  play(z, steps);
  EXPECT_EQ(screen(z.output()), expected + "FFT: QUIT\nSEE: QUIT\n");
}

// Command files at the terminal: a missing file reported, message lines shown after their
// echo, a continued answer, "\-@" handing input to the terminal and "\@" resuming the file
// after the suspending line.
TEST(DialogueTerminal, CommandFilesSuspensionAndMissingFiles) {
  ScratchDir dir;
  write_file(dir.file("run.cmd"),
             "\"from the command file\n"
             "TIME_RNG\n"
             "1,\\\n"
             "2\n"
             "\\-@\n"
             "FREQBINS 100\n");
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  play(z, {{"FFT: ", "@missing.cmd"},
           {"FFT: ", "@run.cmd"},
           {"Resume with", nullptr},
           {"FFT: ", "\\=1+1"},
           {"2.0000000", nullptr},
           {"FFT: ", "\\@"},
           {"freq bins.", nullptr},
           {"FFT: ", "quit"},
           {"SEE: ", "exit"}});
  EXPECT_EQ(screen(z.output()),
            kBanner +
                "FFT: @missing.cmd\n"
                " *** ASK:  Cannot Open # 1 Indirect file on LUN 82: missing.cmd: No such file or "
                "directory\n"
                "FFT: @run.cmd\n"
                "\"from the command file\n"
                " \"from the command file\n"
                "TIME_RNG\n"
                "1,\\\n"
                "+2\n"
                "\\-@\n"
                " *** ASK:  Indirect input Suspended by \"\\-@\" command.  Resume with \"\\@\"  ***\n"
                "FFT: \\=1+1\n"
                "       2.0000000    \n"
                "FFT: \\@\n"
                "FREQBINS 100\n"
                "   Rounded down to 64 freq bins.\n"
                "FFT: quit\n"
                "SEE: exit\n");
}

// At the terminal an unrecognised command is reported and asked again, and it abandons the
// command file it came from.
TEST(DialogueTerminal, UnrecognisedCommandInAFileReturnsToTheTerminal) {
  ScratchDir dir;
  write_file(dir.file("bad.cmd"), "DATAX\nFREQBINS 100\n");
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  play(z, {{"FFT: ", "@bad.cmd"}, {"Unrecognized", nullptr}, {"FFT: ", "QUIT"}, {"SEE: ", "QUIT"}});
  EXPECT_EQ(screen(z.output()), kBanner +
                                    "FFT: @bad.cmd\n"
                                    "DATAX\n"
                                    " *** CMLI -- Unrecognized Command \"DATAX   \"\n"
                                    "\n"
                                    "FFT: QUIT\n"
                                    "SEE: QUIT\n");
}

}  // namespace
}  // namespace zeltra::testing
