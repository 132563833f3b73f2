// Sessions of hostile and unlucky users: each reproduction of a session that lost data or a
// session, or analysed wrong data without a word, with what the program must say now, the exit
// status it must end with, and that it wrote no file the user did not name (nothing but its own
// FFT.PRT, and an earlier FFT.PRT kept, besides the files the case names). In batch mode and at
// a (pseudo) terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "session/session_support.h"
#include "support/pty_session.h"

namespace zeltra::testing {
namespace {

namespace fs = std::filesystem;

// ---- What the session may write --------------------------------------------------------------

// Every regular file under `dir` with its contents (FIFOs and devices are not read).
std::map<std::string, std::string> files_in(const ScratchDir& dir) {
  // The contents go in as well as the names, so two of these maps taken before and after a session
  // also show a file that was rewritten in place. A directory gets no entry of its own: one made
  // without files in it does not appear in the map.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    // Opening a FIFO that has no writer would block the test, and the case with afifo makes one,
    // so the type is tested before the read. The test follows a symbolic link: a link to a regular
    // file is read like the file itself.
    if (!e.is_regular_file()) continue;
    // The key is the path below the scratch directory, so it compares directly with plain names
    // such as FFT.PRT, while a file in a subfolder keeps its folder in the key and can't pass for
    // one at the top.
    files[fs::relative(e.path(), dir.path()).string()] = read_file(e.path().string());
  }
  return files;
}

// No file but FFT.PRT, an FFT.PRT.n that keeps an earlier one, and those in `named` is new,
// changed or gone.
::testing::AssertionResult only_named_files_written(const std::map<std::string, std::string>& before,
                                                    const std::map<std::string, std::string>& after,
                                                    const std::set<std::string>& named) {
  // Both loops below ask this one rule, so a file that may be written may also disappear. It
  // judges the name alone; whether a kept FFT.PRT still has its old text is left to the check of
  // the case.
  auto allowed = [&](const std::string& f) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: FFT.PRT.1 passes, FFT.PRT1 and old/FFT.PRT.1 do not. Names in the set must match in
    // full.
    return f == "FFT.PRT" || f.rfind("FFT.PRT.", 0) == 0 || named.count(f) != 0;
  };
  // This pass walks the later snapshot and so finds new and changed files; a deleted file has no
  // entry here and needs the second pass over the earlier one.
  for (const auto& [name, content] : after) {
    const auto was = before.find(name);
    // The test for a missing entry must come first, since was may be dereferenced only when the
    // name existed before. Equal contents pass even if the session wrote the file again.
    if ((was == before.end() || was->second != content) && !allowed(name))
      return ::testing::AssertionFailure() << "written without being named: \"" << name << "\"";
  }
  for (const auto& [name, content] : before) {
    if (after.count(name) == 0 && !allowed(name))
      return ::testing::AssertionFailure() << "gone: \"" << name << "\"";
  }
  return ::testing::AssertionSuccess();
}

// ---- Batch sessions ----------------------------------------------------------------------------

const std::string kRunOptions = "--hists 4 --bins 2048 --t0 50 --good 55,2048 --bkgd 5,40";
// The answers follow the prompts: DATA, n to reading .DB data, the run's name, two SPECT commands,
// and an empty line that builds the spectrum from histograms 1 and 3. It ends at the FFT: prompt,
// where kGo can follow; a case using it must create run.pik.
const std::string kLoad = "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,3\n\n";
// The n answers the question about plotting the time spectrum; without it the next command of the
// script would be taken as that answer. After it the session stands at SEE:.
const std::string kGo = "FFT(GO)\nn\n";
// The first QUIT leaves FFT: for SEE: and the second ends the program there. A script that is
// stopped early reads neither, so a case can prove the stop by the absence of "FFT: QUIT" or "SEE:
// ".
const std::string kEnd = "QUIT\nQUIT\n";

// The cases fill this aggregate by position, so a new field belongs at the end with a default
// value; put anywhere else it would shift the values of the existing cases.
struct HostileCase {
  const char* what;
  NamedTexts runs;   // file, pikgen options
  NamedTexts files;  // file, content
  std::string input;
  std::vector<std::string> transcript;  // in this order
  std::vector<std::string> absent;      // from the transcript
  // The cases expect 0 for a session that reaches its end, 3 for input that stops it (a command,
  // an answer, a command file or a result file that cannot be opened) and 4 for a run or spectrum
  // that cannot be used.
  int status;
  std::string err;                      // the whole error stream
  std::set<std::string> named = {};     // files the session may write besides FFT.PRT
  // For what plain text files can't express: directories, a FIFO, or a change to a run already
  // written. It is called after runs and files exist and before the first snapshot, so its own
  // work isn't counted as the session's.
  std::function<void(const ScratchDir&)> setup = nullptr;
  // Called last, after the general checks and while the scratch directory still exists, so it can
  // read the files the session left.
  std::function<void(const ScratchDir&, const BatchRun&)> check = nullptr;
};

// Runs one case from a fresh directory to its checks. With a stdin_path the program reads that
// file or device and c.input is not used.
void play(const HostileCase& c, const std::string& stdin_path = "") {
  SCOPED_TRACE(c.what);
  ScratchDir dir;
  // A return here ends this case only; the loop over the cases goes on with the next.
  if (!make_files(dir, c.runs, c.files)) return;
  if (c.setup) c.setup(dir);
  // This snapshot must come after make_files and setup and before the program starts: earlier, the
  // case's own inputs would count as written without being named; later, the session's writes
  // would count as already there.
  const auto before = files_in(dir);
  const BatchRun run = stdin_path.empty() ? run_batch(dir, c.input) : run_batch_from(dir, stdin_path);
  // The checks from here on are EXPECTs, so a wrong status doesn't hide a wrong transcript or a
  // stray file: one run reports them all.
  EXPECT_EQ(run.status, c.status) << run.out;
  // The whole stream is compared, so an empty err demands silence, and one extra message fails the
  // case.
  EXPECT_EQ(run.err, c.err);
  EXPECT_TRUE(in_order(run.out, c.transcript));
  // An absent text may appear nowhere in the output, before or after the expected ones. This
  // catches a script that prints the right complaint and then runs on.
  for (const std::string& s : c.absent) EXPECT_EQ(run.out.find(s), std::string::npos) << s;
  EXPECT_TRUE(only_named_files_written(before, files_in(dir), c.named));
  if (c.check) c.check(dir, run);
}

// 85 + 4 = 89 characters, of which the first 80 are all r. The case also creates a run under that
// 80-character name, with run number 1 against 2 for the full name, so a cut name would load the
// wrong run and show "Run #     1:".
const std::string kLongName = std::string(85, 'r') + ".pik";
// 90 + 4 = 94 characters. A second command file bears the first 79 of them and holds FREQBINS
// instead of TIME_RNG, so the command in the transcript tells which file was opened.
const std::string kLongCommandFile = std::string(90, 'c') + ".cmd";

TEST(HostileBatch, EverySessionSaysWhatWentWrongAndEndsWithItsStatus) {
  // Most refusals are pinned from two sides: the message that must appear, and a later prompt or
  // command that must not. Scripts continue past the point of failure for this purpose; shortening
  // one to its failing line would leave nothing to show that the program stopped there.
  const HostileCase cases[] = {
      // ---- Exit statuses
      {"QUIT and EXIT end with 0", {}, {}, "QUIT\nEXIT\n", {"SEE: EXIT\n"}, {}, 0, ""},
      {"an unrecognised command", {}, {}, "DATAX\n" + kEnd,
       {" *** CMLI -- Unrecognized Command \"DATAX   \"\n"}, {"SEE: "}, 3,
       "zeltra: stopped: unrecognised command \"DATAX\" at the prompt \"FFT:\"\n"},
      // Asked again, a refused answer would take the script's next line (its QUIT here) as the
      // answer, and the script would run on out of step, then end with 0.
      {"an answer a number question refuses", {}, {}, "TIME_RNG\nfoo\nQUIT\n" + kEnd,
       {"FFT: TIME_RNG\n", " EVAL: foo is not defined"}, {"FFT: QUIT", "SEE: "}, 3,
       "zeltra: stopped: answer refused at the prompt \"FFT time range [\xB5s] (0,0: all):\"\n"},
      {"an answer a yes-or-no question refuses", {}, {}, "COMPLEX\nmaybe\nn\n" + kEnd,
       {" Complex Data (orthogonal histograms)? maybe\n Please answer Y or N.\n"}, {"FFT: QUIT"},
       3, "zeltra: stopped: answer refused at the prompt \"Complex Data (orthogonal histograms)?\"\n"},
      {"a run file that cannot be read", {}, {}, "DATA\nn\nmissing.pik\n" + kEnd,
       {" getRun: missing.pik: No such file or directory\n",
        " *** stopped -- run file missing.pik could not be loaded ***\n"},
       {"No PIK Filename", "SPECT: "}, 4,
       "zeltra: stopped: run file \"missing.pik\" could not be loaded\n"},
      {"a spectrum that cannot be built", {{"run.pik", kRunOptions}}, {},
       "DATA\nn\nrun.pik\nHIST_# 9\n\n" + kEnd,
       {" *** makeSpect: Problems Making Spectrum ***\n", " Illegal histogram selections (JHIST)"},
       {"FFT: QUIT"}, 4,
       "zeltra: stopped: the spectrum could not be built: Illegal histogram selections (JHIST)\n"},
      {"a command file that does not exist", {}, {}, "@missing.cmd\nTIME_RNG 1,2\n" + kEnd,
       {" *** ASK:  Cannot Open # 1 Indirect file on LUN 82: missing.cmd: No such file or "
        "directory\n"},
       {"TIME_RNG"}, 3,
       "zeltra: stopped: command file \"missing.cmd\" cannot be read: No such file or directory\n"},
      // ---- Ways out
      {"the run-file question left with an empty answer", {}, {}, "DATA\nn\n\n" + kEnd,
       {"Enter PIK Filename: \n No run loaded.\nFFT: QUIT\nSEE: QUIT\n"}, {"getRun"}, 0, ""},
      {"the run-file question left with QUIT", {}, {}, "DATA\nn\nquit\nFFT(GO)\n" + kEnd,
       {"Enter PIK Filename: quit\n No run loaded.\nFFT: FFT(GO)\n No DATA yet!\n"}, {}, 0, ""},
      // ---- Result files that fail
      {"DB_PEAKS, DB_FFT and GUESS on a full disk keep the session", {{"run.pik", kRunOptions}},
       {}, kLoad + kGo + "DB_PEAKS\n5\n/dev/full\nDB_FFT\n0,5\n/dev/full\nGUESS\n/dev/full\n1\n1\n\nALL\nEXIT\n",
       {" Enter FileName > /dev/full\n *** Cannot write \"/dev/full\": No space left on device; the"
        " file is closed ***\nSEE: DB_FFT\n",
        " Enter FileName > /dev/full\n *** Cannot write \"/dev/full\": No space left on device; the"
        " file is closed ***\nSEE: GUESS\n",
        "[1.i] > /dev/full\n *** Cannot write \"/dev/full\": No space left on device; the file is"
        " closed ***\n",
        "SEE: ALL\n", "SEE: EXIT\n"},
       {}, 0, ""},
      {"a recording on a full disk keeps the session", {}, {}, "@+/dev/full\nTIME_RNG 1,2\n" + kEnd,
       {"FFT: TIME_RNG 1,2\n *** Cannot write \"/dev/full\": No space left on device; the file is"
        " closed ***\n",
        "SEE: QUIT\n"},
       {}, 0, ""},
      {"a DB file name in a folder that does not exist stops the script",
       {{"run.pik", kRunOptions}}, {}, kLoad + kGo + "DB_PEAKS\n5\nnodir/peaks.db\nDB_FFT\nBEST 1,2\n",
       {" Enter FileName > nodir/peaks.db\n *** Could not open file nodir/peaks.db: No such file or"
        " directory\n"},
       {"SEE: DB_FFT"}, 3,
       "zeltra: stopped: file \"nodir/peaks.db\" cannot be opened: No such file or directory\n"},
      {"a DB file name that is a directory stops the script", {{"run.pik", kRunOptions}}, {},
       kLoad + kGo + "DB_FFT\n0,5\nadir\nDB_FFT\nBEST 1,2\n",
       {" *** Could not open file adir: Is a directory\n"}, {}, 3,
       "zeltra: stopped: file \"adir\" cannot be opened: Is a directory\n", {},
       [](const ScratchDir& d) { fs::create_directory(d.file("adir")); }},
      {"the previous print file is kept", {}, {{"FFT.PRT", "the last session's reports\n"}}, kEnd,
       {" Previous FFT.PRT kept as FFT.PRT.1\nFFT: QUIT\n"}, {}, 0, "", {},
       nullptr,
       [](const ScratchDir& d, const BatchRun&) {
         // The file rule lets both FFT.PRT and FFT.PRT.1 change, so it would accept a lost report.
         // Only this comparison shows that the old text was kept.
         EXPECT_EQ(read_file(d.file("FFT.PRT.1")), "the last session's reports\n");
       }},
      // ---- File names never cut
      {"a run name longer than 80 characters", {{kLongName, kRunOptions + " --run 2"},
                                                {kLongName.substr(0, 80), kRunOptions + " --run 1"}},
       {}, "DATA\nn\n" + kLongName + "\nQUIT\n", {"\n Run #     2: "}, {"Run #     1:"}, 0, ""},
      {"a command file name longer than 79 characters", {},
       {{kLongCommandFile, "TIME_RNG 1,2\n"}, {kLongCommandFile.substr(0, 79), "FREQBINS 64\n"}},
       "@" + kLongCommandFile + "\n" + kEnd, {"TIME_RNG 1,2\n"}, {"FREQBINS"}, 0, ""},
      // ---- Only regular files
      {"a directory as a run", {}, {}, "DATA\nn\nadir\n",
       {" getRun: adir: is a directory\n", " *** stopped -- run file adir could not be loaded ***"},
       {}, 4, "zeltra: stopped: run file \"adir\" could not be loaded\n", {},
       [](const ScratchDir& d) { fs::create_directory(d.file("adir")); }},
      {"a FIFO as a command file is not waited on", {}, {}, "@afifo\n" + kEnd,
       {" *** ASK:  Cannot Open # 1 Indirect file on LUN 82: afifo: is not a regular file\n"}, {},
       3, "zeltra: stopped: command file \"afifo\" cannot be read: is not a regular file\n", {},
       [](const ScratchDir& d) { ASSERT_EQ(::mkfifo(d.file("afifo").c_str(), 0600), 0); }},
      {"a device as a command file", {}, {}, "@/dev/zero\n" + kEnd,
       {"LUN 82: /dev/zero: is not a regular file\n"}, {}, 3,
       "zeltra: stopped: command file \"/dev/zero\" cannot be read: is not a regular file\n"},
      {"data after the end of a run are mentioned", {{"run.pik", kRunOptions}}, {},
       "DATA\nn\nrun.pik\nQUIT\n",
       {" *** getRun: file run.pik holds       1000 bytes after the end of its run; they are not"
        " read ***\n"},
       {}, 0, "", {},
       [](const ScratchDir& d) {
         // The old contents are read in full before write_file is called, so the file can be
         // rewritten under its own name. The 1000 added bytes are the number the expected message
         // gives.
         write_file(d.file("run.pik"), read_file(d.file("run.pik")) + std::string(1000, 'x'));
       }},
      {"more histograms than the store holds", {{"run.pik", "--hists 12 --bins 256 --t0 20"}}, {},
       "DATA\nn\nrun.pik\nQUIT\n",
       {" *** getRun: file run.pik holds    12 histograms; the run store holds 10: histograms 11"
        " to    12 are left out ***\n"},
       {}, 0, ""},
      // ---- Damaged or inconsistent data
      {"HIST_# 1,1 in a two-histogram type", {{"run.pik", kRunOptions}}, {},
       "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,1\n\n",
       {" *** HIST_#: histogram  1 twice; a two-histogram spectrum needs two ***\n"}, {"Got data"},
       4,
       "zeltra: stopped: the spectrum could not be built: Illegal histogram selections (JHIST)\n"},
      {"a background far outside the histogram", {{"run.pik", kRunOptions}}, {},
       "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,3\nBACKGRND 2147483647,0,2147483647,0\n\n",
       {" *** Histogram  1: background bins 2147483647 to         40 asked for; it holds bins 1 to"
        "   2048 (BACKGRND sets others) ***\n"},
       {"Got data"}, 4, "zeltra: stopped: the spectrum could not be built: Error checking parameters\n"},
      {"a time range cut to the data", {{"run.pik", kRunOptions}}, {},
       "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,3\nTIMES 0.01,6.2,10\n\n" + kEnd,
       {" *** The time range asked for ends at   6.200000 \xB5s; the good data end at   1.556250 \xB5s:"
        " the spectrum ends there ***\n",
        " Got data."},
       {}, 0, ""},
      // ---- Bounded input
      {"a line longer than the dialogue takes", {}, {},
       "TIME_RNG " + std::string(600, '1') + "\n" + kEnd,
       {"FFT: \n *** ASK:  Line longer than 512 characters refused ***\nFFT: QUIT\n"}, {}, 0, ""},
      {"control characters in a run title are shown harmlessly",
       {{"run.pik", kRunOptions + " --title \"$(printf '\\033[2J\\033]0;owned\\007title')\""}}, {},
       "DATA\nn\nrun.pik\nQUIT\n", {"\n Run #     1: ^[[2J^[]0;owned^Gtitle\n"}, {"\x1b"}, 0, ""},
  };
  // Each case gets its own directory and its own program, so their order doesn't matter and a
  // failed case doesn't keep the later ones from running.
  for (const HostileCase& c : cases) play(c);
}

// Standard input that never ends a line is given up after a bounded look, with status 3.
TEST(HostileBatch, StandardInputWithoutLines) {
  // /dev/zero delivers zero bytes without end and never a newline, so waiting for either a full
  // line or the end of the input would never finish. The path is given as play's second argument,
  // and the empty input is unused.
  play({"zeltra < /dev/zero", {}, {}, "", {"FFT: \n *** ASK:  Standard input holds no lines of text ***\n"},
        {}, 3, "zeltra: stopped: standard input holds no lines of text\n"},
       "/dev/zero");
}

// ---- At a terminal ------------------------------------------------------------------------------

struct Step {
  std::string shown;
  // Only a string that is exactly one of these two characters counts as a key; an empty string
  // sends a bare line end, which is the empty answer.
  std::string typed;  // sent with a line end; "\x03" and "\x04" alone are Ctrl-C and Ctrl-D
};

// Plays the steps and returns the exit status.
int play_terminal(PtySession& z, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    EXPECT_TRUE(z.wait_for(s.shown)) << "waiting for \"" << s.shown << "\"\n" << screen(z.output());
    // The test stops at the first prompt that doesn't come, since later answers would go to the
    // wrong questions. The value -1 matches none of the statuses the tests expect, so the caller's
    // comparison fails too. HasFailure covers the whole test, including a failure before this
    // call.
    if (::testing::Test::HasFailure()) return -1;
    // A key is sent alone: a line end after it would be one more typed line and would answer the
    // next question with nothing.
    if (s.typed == "\x03" || s.typed == "\x04") {
      z.send(s.typed);
    } else {
      z.send_line(s.typed);
    }
  }
  // The last step has to make the program end, as nothing more is typed after it.
  return z.wait_exit();
}

TEST(HostileTerminal, CtrlDAtAMenuEndsTheInputAndAtAQuestionIsAnEmptyAnswer) {
  ScratchDir dir;
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  // At the question an empty answer (both ends 0), then at FFT: the end: no transform is
  // started, which an empty answer there would do.
  EXPECT_EQ(play_terminal(z, {{"FFT: ", "TIME_RNG"}, {"s] (0,0: all): ", "\x04"}, {"FFT: ", "\x04"}}), 0);
  // This is the reply to FFT(GO) in a session without data. Exit status 0 alone would not show
  // that the second Ctrl-D was not taken as an empty command.
  EXPECT_EQ(screen(z.output()).find("No DATA yet"), std::string::npos) << screen(z.output());
}

// In a script the missing run ends the session with status 4; here the question is put again. The
// first QUIT answers that question and leaves only it, so two more are needed, for FFT: and SEE:.
TEST(HostileTerminal, TheRunFileQuestionCanBeLeft) {
  ScratchDir dir;
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  EXPECT_EQ(play_terminal(z, {{"FFT: ", "DATA"},
                              {"Read in .DB data? ", "n"},
                              {"Enter PIK Filename: ", "missing.pik"},
                              {"Enter PIK Filename: ", "QUIT"},
                              {" No run loaded.", "QUIT"},
                              {"SEE: ", "QUIT"}}),
            0);
  EXPECT_NE(screen(z.output()).find(" getRun: Failure opening file missing.pik\n"), std::string::npos);
}

TEST(HostileTerminal, TheFifthFailedBuildInARowSaysWhyAndStops) {
  ScratchDir dir;
  make_run(dir, "run.pik", kRunOptions);
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  // A fresh session selects no histogram: every build fails.
  std::vector<Step> steps = {{"FFT: ", "DATA"}, {"Read in .DB data? ", "n"},
                             {"Enter PIK Filename: ", "run.pik"}};
  // The empty line at SPECT: asks for a build. The count must equal the program's limit: after
  // four the session would still be at its prompt, and a sixth step would wait for a prompt that
  // doesn't come.
  for (int k = 0; k < 5; ++k) steps.push_back({"SPECT: ", ""});
  // The same status as a script gets at its first failed build; at a terminal it takes five in a
  // row.
  EXPECT_EQ(play_terminal(z, steps), 4);
  EXPECT_NE(screen(z.output()).find(" *** stopped -- 5 spectra in a row could not be built ***"),
            std::string::npos)
      << screen(z.output());
}

TEST(HostileTerminal, QuitInThePlotMenuAsksFirst) {
  ScratchDir dir;
  // A table read through DATA gives the session something to transform and plot without a run
  // file. The values repeat every seven rows from 0 to 0.06 (i = 8 gives 0.01), and the 256 rows
  // match the plot range 1,256 typed below.
  write_file(dir.file("t.db"), db_table(256, 0.0, 0.02, [](int i) { return (i % 7) * 0.01; }, 0.01));
  // PGPLOT's null device throws the drawing away, so the plot menu is reached without a display
  // and without a plot file.
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C", "PGPLOT_DEV=/null"});
  // Both answers are tried: n must bring DOPLOT: back, and y must end the program from inside the
  // plot menu with status 0, with no QUIT at SEE: in between.
  EXPECT_EQ(play_terminal(z, {{"FFT: ", "DATA"},
                              {"Read in .DB data? ", "y"},
                              {"XYREAD_DB>", "@t.db"},
                              {"Variable # for X > ", "1"},
                              {"Variable # for Y > ", "2"},
                              {"FFT: ", "FFT(GO)"},
                              {"Plot TIME Spectrum S(t)? ", "y"},
                              {"What range shall we PLOT? ", "1,256"},
                              {"Overlay Another? ", "n"},
                              {"DOPLOT: ", "QUIT"},
                              {"End the program? ", "n"},
                              {"DOPLOT: ", "QUIT"},
                              {"End the program? ", "y"}}),
            0);
}

// Ctrl-C stops a loop that would run for ever and brings the terminal back to its prompt, the
// session and its calculator variables kept.
TEST(HostileTerminal, CtrlCStopsALoopAndKeepsTheSession) {
  ScratchDir dir;
  // The first line adds 1 to n and the second asks for two thousand million repeats. By the time
  // the second line is shown, n has been raised at least once.
  write_file(dir.file("loop.cmd"), "\\=n=n+1\n\\L 2000000000\n");
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  // n is set to 0 first so that the loop has a value to add to. Ctrl-C waits for the loop line to
  // be shown, and the later n>0 must give 1.0000000: the variable outlived the interrupt and
  // commands come from the keyboard again.
  EXPECT_EQ(play_terminal(z, {{"FFT: ", "\\=n=0"},
                              {"FFT: ", "@loop.cmd"},
                              {"\\L 2000000000", "\x03"},
                              {" *** Interrupted: command files closed ***", "\\=n>0"},
                              {"1.0000000", "QUIT"},
                              {"SEE: ", "QUIT"}}),
            0);
}

// Ctrl-C at a question read from standard input past the input layer (the DB file name, the
// column numbers) is answered at once, as at every other question: it waited for the next line.
TEST(HostileTerminal, CtrlCAtTheDbFileNameIsAnsweredAtOnce) {
  ScratchDir dir;
  make_run(dir, "run.pik", kRunOptions);
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  // The expected text joins the interrupt message and the repeated question in one string, so the
  // question must follow at once with no line typed between. It has \r\n because the terminal's
  // raw output is searched here.
  EXPECT_EQ(play_terminal(z, {{"FFT: ", "DATA"},
                              {"Read in .DB data? ", "n"},
                              {"Enter PIK Filename: ", "run.pik"},
                              {"SPECT: ", "SPEC_TYP 2"},
                              {"SPECT: ", "HIST_# 1,3"},
                              {"SPECT: ", ""},
                              {"FFT: ", "FFT(GO)"},
                              {"Plot TIME Spectrum S(t)? ", "n"},
                              {"SEE: ", "DB_PEAKS 2"},
                              {" Enter FileName > ", "\x03"},
                              {" *** Interrupted ***\r\n Enter FileName > ", "peaks.db"},
                              {"SEE: ", "QUIT"}}),
            0);
  // The name typed after the interrupt must still be taken as the answer to the file question, and
  // the file in the directory shows that it was.
  EXPECT_TRUE(zeltra::testing::file_exists(dir.file("peaks.db")));
}

}  // namespace
}  // namespace zeltra::testing
