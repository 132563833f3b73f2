#include "spectrum/getspect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "dialogue/input.h"
#include "output/units.h"
#include "run_files.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"
#include "support/dialogue_fixture.h"
#include "support/exit_guard.h"

namespace zeltra::spectrum::testing {
namespace {

// 10 ns bins, t0 at bin 100: good data from bin 105 (t = 0.05 µs) to 1200.
constexpr const char* kRun = "--bin-code 10000000 --bins 1200 --t0 100 --n0 2000 --bg 5 ";

class GetspectTest : public zeltra::testing::DialogueFixture {
 protected:
  void SetUp() override {
    EXPECT_TRUE(zeltra::testing::arm_exit_guard());
    DialogueFixture::SetUp();  // interactive
    folder_ = run_folder(dir_);
    run_ = folder_ + "/four.pik";
    pikgen(run_, std::string(kRun) + "--hists 4");
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    cspectctrl = CSpectCtrl{};
    ispectctrl.jhist(1) = 1;  // the blocks start at zero, which selects no histogram
  }
  void TearDown() override {
    zeltra::testing::disarm_exit_guard();
    DialogueFixture::TearDown();
  }
  static void interactive() {
    dialogue::input_force_batch(0);
    dialogue::input_reset();
  }
  static void batch() {
    dialogue::input_force_batch(1);
    dialogue::input_reset();
  }
  // Runs the menu on `file` with the answer lines; returns the name it loaded.
  std::string spect(const std::string& file, std::string_view answers, int status = 0) {
    out_.clear();
    output::unit5_feed(answers);
    FileName name(file);
    EXPECT_EQ(getspect(name), status);
    return name.str();
  }
  static std::string title() { return cspectctrl.title.str(); }
  std::string folder_, run_;  // the scratch folder (dir_) and its four-histogram run
};

TEST_F(GetspectTest, BuildsWithTheDefaultsInBatchMode) {
  batch();
  EXPECT_EQ(spect(run_, "\n"), run_);
  EXPECT_NE(out_.find("\n Run #     1: pikgen synthetic run: 100 G transverse field\n"),
            std::string::npos) << out_;
  EXPECT_NE(out_.find("SPECT: \n Ready to pack  1095  0.010000-\xB5s bins from  0.050000 to "),
            std::string::npos) << out_;
  EXPECT_EQ(title(), "     1: pikgen synthetic run: 100 G transverse field  [H 1: Forward]");
  EXPECT_EQ(ispectctrl.npack, 1095);
  // The resolved values are kept as those of the previous spectrum too.
  EXPECT_FLOAT_EQ(rspectctrl.row(10, 2), 0.05f);
  EXPECT_FLOAT_EQ(rspectctrl.row(9, 2), 2.19714f);
  EXPECT_EQ(ispectctrl.row(3, 2), 1);
}

TEST_F(GetspectTest, AsksForAnotherFileWhenTheRunDoesNotLoad) {
  const std::string missing = folder_ + "/missing.pik";
  EXPECT_EQ(spect(missing, run_ + "\n\n"), run_);
  EXPECT_NE(out_.find(" getRun: Failure opening file " + missing + "\nEnter PIK Filename: " + run_ +
                      "\n\n Run #     1:"),
            std::string::npos) << out_;
}

// The run-file question can be left: an empty answer or QUIT gives up the load (nothing built)
// when no run is loaded, and keeps the loaded run when FILENAME asked it.
TEST_F(GetspectTest, TheRunFileQuestionCanBeLeft) {
  const std::string missing = folder_ + "/missing.pik";
  for (const char* leave : {"\n", "quit\n", "  QUIT \n"}) {
    SCOPED_TRACE(leave);
    spect(missing, leave, kNoRunLoaded);
    EXPECT_NE(out_.find("Enter PIK Filename: "), std::string::npos) << out_;
    EXPECT_EQ(out_.find("SPECT: "), std::string::npos) << out_;
  }
  // FILENAME, then no new name: the run loaded before stays, and builds.
  EXPECT_EQ(spect(run_, "FILENAME\n\n\n"), run_);
  EXPECT_NE(out_.find("Enter PIK Filename: \nSPECT: \n Ready to pack"), std::string::npos) << out_;
  // FILENAME naming a run that does not load, then no new name: nothing is loaded any more.
  spect(run_, "FILENAME\n" + missing + "\n\n", kNoRunLoaded);
  EXPECT_NE(out_.find(" getRun: Failure opening file " + missing + "\nEnter PIK Filename: \n"),
            std::string::npos) << out_;
}

// A command file that names a run that does not load is given up: the question goes to the
// terminal (the file's next lines were meant for that run's spectrum).
TEST_F(GetspectTest, ACommandFileWhoseRunDoesNotLoadIsAbandoned) {
  const std::string missing = folder_ + "/missing.pik";
  const std::string com = folder_ + "/load.com";
  std::ofstream(com) << "FILENAME\n" << missing << "\nHIST_# 3\n\n";
  spect(run_, "@" + com + "\n" + run_ + "\nHIST_# 2\n\n");
  EXPECT_EQ(ispectctrl.jhist(1), 2) << out_;
}

TEST_F(GetspectTest, TypeAndHistogramCommands) {
  spect(run_, "SPEC_TYP 2\nHIST_# 1,3\n\n");
  EXPECT_EQ(ispectctrl.spectype(), 2);
  EXPECT_EQ(ispectctrl.jhist(2), 3);
  EXPECT_EQ(title(), "     1: pikgen synthetic run: 100 G transverse field  [1 vs 3] ASY");

  // Type 7 at the terminal: the five type lines, and the answer.
  spect(run_, "SPEC_TYP 7\n1\nHIST_# 2\n\n");
  EXPECT_NE(out_.find(" Spectrum Type?  0: raw N(t)\n                 1: [N(t)-B]/N0expt - 1\n"
                      "                 2: (F-B)/(F+B)\n                 3: F/(aB)-1\n"
                      "                4: Complex [RRF]: 1\n"),
            std::string::npos) << out_;
  EXPECT_EQ(ispectctrl.spectype(), 1);
  EXPECT_EQ(title(), "     1: pikgen synthetic run: 100 G transverse field  [H 2: Up]");

  // With the frequency given only the final bin size is asked.
  spect(run_, "SPEC_TYP 4,4.5\n0.1\nHIST_# 1,3,4,2\n\n");
  EXPECT_EQ(out_.find("Rotating Reference Frame"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Final (RRF) Packed Bin Size (microsec)  : 0.1\n"), std::string::npos);
  EXPECT_FLOAT_EQ(rspectctrl.frrf(), 4.5f);
  EXPECT_FLOAT_EQ(rspectctrl.tbinrrf(), 0.1f);
  EXPECT_EQ(title(), "     1: pikgen synthetic run: 100 G transverse field  (1,3,4,2) RRF");

  // Not at the terminal, type 7 becomes 4, and both RRF values are asked for.
  batch();
  spect(run_, "SPEC_TYP 7\n4.5\n-0.1\nHIST_# 1\n\n");
  EXPECT_EQ(ispectctrl.spectype(), 4);
  EXPECT_FLOAT_EQ(rspectctrl.frrf(), 4.5f);
  EXPECT_FLOAT_EQ(rspectctrl.tbinrrf(), -0.1f);
  EXPECT_EQ(ispectctrl.jhist(2), 0);
}

TEST_F(GetspectTest, HistogramNumberAboveTheRunsCount) {
  const std::string eight = folder_ + "/eight.pik";
  pikgen(eight, std::string(kRun) + "--hists 8");
  spect(eight, "HIST_# 12\n6\nDISPLAY\n\n");
  EXPECT_NE(out_.find(" Of  8,  Which  1 Histogram(s)? 6\n"), std::string::npos) << out_;
  EXPECT_EQ(ispectctrl.jhist(1), 6);
  // The defaults screen shows the file values of histogram 6.
  EXPECT_NE(out_.find("\n    100      0      0      0 = Bin # of t=0\n"), std::string::npos);
  EXPECT_NE(out_.find("\n   1200      0      0      0 = Last bin of good data\n"),
            std::string::npos);
}

TEST_F(GetspectTest, Screens) {
  spect(run_, "RUNPAR\nLIFETIME 2.2\nDISPLAY\n\n");
  EXPECT_NE(out_.find("\n          RunHeader information:\n          =====================\n\n"
                      " fmtID (should be 2010000):  2010000\n exptNumber:   1000\n"
                      " runNumber:       1\n timeBegin:  1704067200 s [since 00:00:00 GMT, 1 Jan 1970]\n"),
            std::string::npos) << out_;
  EXPECT_NE(out_.find(" lab:          ZELTRA" + std::string(34, ' ') + "\n"), std::string::npos);
  EXPECT_NE(out_.find(" temperature:  10.0" + std::string(36, ' ') + " [K]\n"), std::string::npos);
  const std::string display =
      "\n     KOV_SPEC Selectable Parameters DISPLAY:\n\n"
      "     (a zero means to take the Default, see below)\n\n"
      "     0 = Spectrum Type:  0: N(t)  1: A(t)  2: (F-B)/(F+B)  3: F/(aB)-1  4: RRF\n"
      "     0 = Inversion; 0 normally, 1 to INVERT bin sequence\n\n"
      "     1     0     0     0 = Histogram #(s) for A(t) and B(t)\n";
  EXPECT_NE(out_.find(display), std::string::npos) << out_;
  EXPECT_NE(out_.find("\n   0.0000   0.0000   0.0000   0.0000 = (Override) time/raw bin [\xB5s]\n"
                      "   0.0000   0.0000   0.0000   0.0000 = (Override) time [\xB5s] to true t=0\n"
                      "                              2.2000 = Muon Lifetime [\xB5s].\n"),
            std::string::npos);
  EXPECT_NE(out_.find("\n     DEFAULTS (from data file):\n\n"
                      "     10      0      0      0 = First bin of t<0 Background data\n"),
            std::string::npos);
  EXPECT_NE(out_.find("\n            2.197140 = Muon Lifetime [\xB5s].\n\n"), std::string::npos);
}

TEST_F(GetspectTest, TitleCommand) {
  spect(run_, "TITLE\nMy own, MEDIUM\nTITLE\n\nTITLE\n.\nTITLE\n\n\n");
  // Taken whole, the comma and what follows it too; shown without the field's trailing blanks.
  const std::string shown = "     Current TITLE:  My own, MEDIUM\n";
  std::size_t first = out_.find(shown);
  ASSERT_NE(first, std::string::npos) << out_;
  EXPECT_NE(out_.find(shown, first + 1), std::string::npos) << "an empty answer keeps it";
  EXPECT_NE(out_.find("     Current TITLE:  \n"), std::string::npos)
      << "\".\" blanks it";
  EXPECT_NE(out_.find("     Enter Replacement Title ( < 80 char)\n: "), std::string::npos);
}

// A run's title may be 255 characters and the composed one 100: on the terminal the lines
// that show them stay within 80 columns, the rest going on under the text's start, broken at a
// blank (a word longer than the line is cut), nothing lost.
TEST_F(GetspectTest, LongTitlesStayWithin80Columns) {
  std::string words;
  for (int k = 1; words.size() < 140; ++k) words += "word" + std::to_string(k) + " ";
  words.pop_back();
  const std::string sample(80, 's');
  const std::string longrun = folder_ + "/long.pik";
  pikgen(longrun, std::string(kRun) + "--title '" + words + "' --sample " + sample);
  spect(longrun, "\n");  // the build composes the title
  spect(longrun, "RUNPAR\nTITLE\n\nDISPLAY\n\n");
  std::string::size_type at = 0;
  for (std::string::size_type end; (end = out_.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u) << out_.substr(at, end - at);
  // Each label's lines, joined, give the text back.
  const auto shown = [&](const std::string& label, const std::string& after = "") {
    const auto from = out_.find("\n" + label, out_.find(after));
    if (from == std::string::npos) return std::string("<" + label + " not shown>");
    std::string text = out_.substr(from + 1 + label.size(), out_.find('\n', from + 1) - from - 1 -
                                                             label.size());
    // The lines that follow under the text's first character.
    const std::string indent(label.size() + text.find_first_not_of(' '), ' ');
    for (auto line = out_.find('\n', from + 1) + 1;
         out_.compare(line, indent.size(), indent) == 0 && out_[line + indent.size()] != ' ';
         line = out_.find('\n', line) + 1)
      text += " " + out_.substr(line + indent.size(), out_.find('\n', line) - line - indent.size());
    return text;
  };
  EXPECT_EQ(shown(" Run #     1: "), words) << out_;
  EXPECT_EQ(shown(" title: "), words) << out_;
  EXPECT_EQ(shown(" sample:       "), sample.substr(0, 65) + " " + sample.substr(65)) << out_;
  const std::string composed = "     1: " + words.substr(0, 92);
  EXPECT_EQ(title(), composed);
  EXPECT_EQ(shown("     Current TITLE:  "), composed) << out_;
  EXPECT_EQ(shown(" ", "SPECT: DISPLAY\n"), composed) << out_;
}

TEST_F(GetspectTest, BackgroundMarkersAndRawBinQuestions) {
  spect(run_,
        "BACKGRND\n5,50\nMARKERS\n101\n110\n1000\nRAW_BINS\n12\n0\nRAW_BINS 10,1000\n"
        "TIMES\n0.2,5\n50\n\n");
  EXPECT_NE(out_.find(" File says t<0 Background is in bin range    10,    90 -- New range: 5,50\n"),
            std::string::npos) << out_;
  EXPECT_EQ(ispectctrl.ibg(1, 1), 5);
  EXPECT_EQ(ispectctrl.ibg(1, 2), 50);
  EXPECT_NE(out_.find("File says  t=0 at bin"), std::string::npos);
  EXPECT_EQ(ispectctrl.it0(1), 101);
  EXPECT_EQ(ispectctrl.igood(1, 1), 110);
  EXPECT_EQ(ispectctrl.igood(1, 2), 1000);
  EXPECT_NE(out_.find("Raw Bin Size [ns] = [10.]"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Time [ns] from L edge of bin 1 to t=0 is [1000.]"), std::string::npos);
  EXPECT_FLOAT_EQ(rspectctrl.raw_bin(1), 0.01f);
  EXPECT_FLOAT_EQ(rspectctrl.raw_t0(1), 1.0f);
  EXPECT_NE(out_.find("Centres of (1st,last) Packed Bins (us): 0.2,5\nTime per Bin (ns): 50\n"),
            std::string::npos);
  EXPECT_FLOAT_EQ(rspectctrl.tbin(), 0.05f);
  EXPECT_EQ(ispectctrl.npack, 96);

  // Arguments on the command line ask nothing.
  spect(run_, "BACKGRND 3,40\n\n");
  EXPECT_EQ(out_.find("File says"), std::string::npos);
  EXPECT_EQ(ispectctrl.ibg(1, 1), 3);
  EXPECT_EQ(ispectctrl.ibg(1, 2), 40);
}

TEST_F(GetspectTest, TimesInACommandFileAskNothing) {
  const std::string com = folder_ + "/times.com";
  std::ofstream(com) << "TIMES 0,0,0\n";
  rspectctrl.tfirst() = 3;
  rspectctrl.tlast() = 5;
  spect(run_, "@" + com + "\n\n");
  EXPECT_EQ(out_.find("Centres of"), std::string::npos) << out_;
  EXPECT_FLOAT_EQ(rspectctrl.tfirst(), 0.05f) << "the default, not 3";
  EXPECT_FLOAT_EQ(rspectctrl.tlast(), 11.0f);
}

TEST_F(GetspectTest, PreviousParameters) {
  spect(run_, "HIST_# 2\n\n");
  spect(run_, "SPEC_TYP 2\nHIST_# 3,4\nPREVIOUS\n\n");
  EXPECT_EQ(ispectctrl.spectype(), 0);
  EXPECT_EQ(ispectctrl.jhist(1), 2);

  ispectctrl.row(1, 2) = kNoPreviousSpectrum;
  spect(run_, "SPEC_TYP 1\nPREVIOUS\n\n");
  EXPECT_NE(out_.find(" *** No previous spectrum ***\n"), std::string::npos);
  EXPECT_EQ(ispectctrl.spectype(), 1);
}

TEST_F(GetspectTest, FailedBuildsReturnToTheMenu) {
  ispectctrl.jhist(1) = 9;
  spect(run_, "\n\n\n\nHIST_# 1\n\n");
  const std::string block =
      "\n\n *** makeSpect: Problems Making Spectrum ***\n"
      " Illegal histogram selections (JHIST)            \n\n\n";
  int failures = 0;
  for (std::size_t p = out_.find(block); p != std::string::npos; p = out_.find(block, p + 1))
    ++failures;
  EXPECT_EQ(failures, 4) << out_;
  EXPECT_EQ(ispectctrl.npack, 1095);
}

TEST_F(GetspectTest, AFailedBuildAbandonsTheCommandFile) {
  // The file's build fails; the rest of the file must not be carried out: the next commands
  // come from the terminal.
  const std::string com = folder_ + "/fails.com";
  std::ofstream(com) << "HIST_# 9\n\nHIST_# 3\n\n";
  spect(run_, "@" + com + "\nHIST_# 2\n\n");
  EXPECT_NE(out_.find(" Illegal histogram selections (JHIST)"), std::string::npos) << out_;
  EXPECT_EQ(ispectctrl.jhist(1), 2);
  EXPECT_EQ(title(), "     1: pikgen synthetic run: 100 G transverse field  [H 2: Up]");
}

using GetspectDeathTest = GetspectTest;

// The ends of the menu: QUIT (status 0); in batch mode a run that does not load or a build
// that fails, and the fifth failed build in a row (status 4, the reason on the error stream).
TEST_F(GetspectDeathTest, StopsOfTheMenu) {
  zeltra::testing::disarm_exit_guard();  // these stops are expected
  const std::string missing = folder_ + "/missing.pik";
  EXPECT_EXIT({ batch(); spect(missing, "\n"); }, ::testing::ExitedWithCode(4),
              "^zeltra: stopped: run file \".*/missing.pik\" could not be loaded\n$");
  EXPECT_EXIT({
    ispectctrl.jhist(1) = 9;
    spect(run_, "\n\n\n\n\nHIST_# 1\n\n");
  }, ::testing::ExitedWithCode(4), "^zeltra: stopped: 5 spectra in a row could not be built\n$");
  EXPECT_EXIT({
    batch();
    ispectctrl.jhist(1) = 9;
    spect(run_, "\nHIST_# 1\n\n");
  }, ::testing::ExitedWithCode(4),
              "^zeltra: stopped: the spectrum could not be built: Illegal histogram selections \\(JHIST\\)\n$");
  EXPECT_EXIT(spect(run_, "QUIT\n"), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace zeltra::spectrum::testing
