// The plot cycle and the DOPLOT commands, driven by fed answers in batch mode, and the entries
// that set texts and settings from outside. What the
// settings file holds is settings_file_test's, how a device is chosen device_test's.
#include "plot/doplot.h"

#include <gtest/gtest.h>

#include <string>

#include "plot_fixture.h"
#include "png_image.h"
#include "support/files.h"

namespace zeltra::plot {
namespace {

using DoplotTest = PlotTest;

using zeltra::testing::read_file;

TEST_F(DoplotTest, EmptyBufferIsNotWorthPlotting) {
  cycle("EXIT\n");
  const std::string want =
      "\n\n\n ***** DOPLOT called with only  0  point(s).   Not worth plotting.  Points are:\n\n\n";
  EXPECT_EQ(out_.substr(0, want.size()), want);
  EXPECT_NE(out_.find("DOPLOT: ", want.size()), std::string::npos);

  out_.clear();
  doplpt(1.5f, -2.0f);
  cycle("EXIT\n");
  EXPECT_NE(out_.find("only  1  point(s)"), std::string::npos);
  EXPECT_NE(out_.find(std::string(20, ' ') + "X =   1.500000    ,    Y =  -2.000000    \n"),
            std::string::npos)
      << out_;
}

TEST_F(DoplotTest, EmptyAnswerDrawsThenLeaves) {
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  cycle("\n\n");
  EXPECT_EQ(count_calls("pgopen"), 1);
  EXPECT_EQ(point_buffer.npt, 0);
  EXPECT_EQ(doplot_status.npt, 0);

  // A command in between makes the next empty answer draw again; HARDCOPY does not.
  calls_.clear();
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  cycle("\nTICS 0.5,2\n\nHARDCOPY\nh.ps/ps\n\n");
  EXPECT_EQ(count_calls("pgopen"), 3);
  EXPECT_EQ(r_doplot_par.xtic, 0.5f);
  EXPECT_EQ(r_doplot_par.ytic, 2.0f);
  EXPECT_NE(out_.find(" Tic intervals on X and Y axes (0.0=default): 0.5, 2"), std::string::npos);
  EXPECT_EQ(count_calls("pgldev"), 0);
}

TEST_F(DoplotTest, LeavingKeepsOrEmptiesTheBuffer) {
  struct Case {
    const char* answers;
    int npt;
  };
  const Case cases[] = {{"KEEP\n", 2}, {"NEXT\n", 2}, {"EXIT\n", 0}, {"ke\n", 2}};
  for (const Case& c : cases) {
    point_buffer.npt = 0;
    doplpt(0.0f, 0.0f);
    doplpt(1.0f, 1.0f);
    cycle(c.answers);
    EXPECT_EQ(point_buffer.npt, c.npt) << c.answers;
    EXPECT_EQ(doplot_status.npt, c.npt) << c.answers;
  }
}

TEST_F(DoplotTest, QuitEndsTheProgram) {
  EXPECT_EXIT(
      {
        output::unit5_feed("QUIT\n");
        doplot();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DoplotTest, LimitsSizesAndFont) {
  cycle("X_LIMITS 5,2\nY_LIMITS 1\nWIDTH 6\nHEIGHT -1\nPOINTSIZ 0.2\nCHARSIZE 0.01\n"
        "MARGINS 0.5,0.75\nFONT 2.5\nEXIT\n");
  EXPECT_EQ(r_doplot_par.xmin, 0.0f);
  EXPECT_EQ(r_doplot_par.xmax, 0.0f);
  EXPECT_EQ(r_doplot_par.ymin, 1.0f);
  EXPECT_EQ(r_doplot_par.ymax, 0.0f);
  EXPECT_EQ(r_doplot_par.xsize, 6.0f);
  EXPECT_EQ(r_doplot_par.ysize, 10.0f);
  EXPECT_EQ(r_doplot_par.ptsiz, 0.2f);
  EXPECT_EQ(r_doplot_par.chsiz, 0.25f);
  EXPECT_EQ(r_doplot_par.xmarg, 0.5f);
  EXPECT_EQ(doplot_private.font, 3);
  for (const char* line :
       {" X limits changed to 0, 0", " Y limits changed to 1, 0", " Plot Width (\") now 6",
        " Plot Height (\") now 10", " Point size (\") now 0.2", " Character size (\") now 0.25",
        " Lower left corner of plot now at (X,Y) = 0.5, 0.75", " Using italic font"}) {
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
  }
  // Two tiny limits in the wrong order: their product is 0 in single precision.
  out_.clear();
  cycle("X_LIMITS 1e-30,1e-31\nEXIT\n");
  EXPECT_EQ(r_doplot_par.xmin, 0.0f);
  EXPECT_EQ(r_doplot_par.xmax, 0.0f);
  struct FontCase {
    const char* answer;
    int font;
    const char* name;
  };
  const FontCase fonts[] = {{"FONT 0", 1, "standard"}, {"FONT 7", 1, "standard"},
                            {"FONT 1.5", 2, "roman"},  {"FONT 4", 4, "script"},
                            {"FONT -2.5", 1, "standard"}};
  for (const FontCase& f : fonts) {
    out_.clear();
    cycle(std::string(f.answer) + "\nEXIT\n");
    EXPECT_EQ(doplot_private.font, f.font) << f.answer;
    EXPECT_NE(out_.find(std::string(" Using ") + f.name + " font"), std::string::npos) << out_;
  }
}

TEST_F(DoplotTest, BoxAxesTerseAndPublish) {
  cycle("BOX\nY\nAXES\nN\nY\nTERSE\ny\nPUBLISH\nY\nEXIT\n");
  EXPECT_TRUE(l_doplot_par.labels);
  EXPECT_EQ(r_doplot_par.xsize, 7.25f);
  EXPECT_EQ(r_doplot_par.ysize, 6.0f);
  EXPECT_FALSE(l_doplot_par.xaxis);
  EXPECT_TRUE(l_doplot_par.yaxis);
  EXPECT_TRUE(l_doplot_par.terse);
  EXPECT_TRUE(doplot_private.publish);
  cycle("BOX\nN\nEXIT\n");
  EXPECT_FALSE(l_doplot_par.labels);
  EXPECT_EQ(r_doplot_par.xsize, 10.0f);
  EXPECT_EQ(r_doplot_par.ysize, 8.0f);
}

TEST_F(DoplotTest, LogAndInverseScalesAskToTruncate) {
  doplpt(0.0f, 1.0f);
  doplpt(2.0f, 3.0f);
  l_doplot_par.invx = true;
  // Log x wanted, but x = 0 is there: "no" to truncating leaves logx off, invx as it was.
  cycle("LOGSCALE\nY\nN\nY\nKEEP\n");
  EXPECT_FALSE(l_doplot_par.logx);
  EXPECT_TRUE(l_doplot_par.invx);
  EXPECT_TRUE(l_doplot_par.logy);  // all y positive: no question
  EXPECT_EQ(out_.find("zero or negative Y"), std::string::npos);
  EXPECT_NE(out_.find("There are zero or negative X values.  Truncate? "), std::string::npos);
  // Inverse y clears log y; truncating x keeps log x off as there is none.
  cycle("INVSCALE\nY\nY\nY\nKEEP\n");
  EXPECT_TRUE(l_doplot_par.invx);
  EXPECT_TRUE(l_doplot_par.invy);
  EXPECT_FALSE(l_doplot_par.logy);
  cycle("LOGSCALE\nY\nY\nN\nKEEP\n");
  EXPECT_TRUE(l_doplot_par.logx);
  EXPECT_FALSE(l_doplot_par.invx);
  EXPECT_FALSE(l_doplot_par.logy);
  EXPECT_TRUE(l_doplot_par.invy);  // logy not wanted: invy stays
}

TEST_F(DoplotTest, AddPoints) {
  // A line: the first point twice, first as a colour-1 dot.
  cycle("ADD\nY\n1,2\n3,4\n0,0\nKEEP\n");
  ASSERT_EQ(point_buffer.npt, 3);
  EXPECT_EQ(point_buffer.dopltl[0].as_integer(), -1);
  EXPECT_TRUE(point_buffer.dopltl[1].is_line());
  EXPECT_TRUE(point_buffer.dopltl[2].is_line());
  EXPECT_EQ(point_buffer.dopltx[1], 1.0f);
  EXPECT_EQ(point_buffer.doplty[2], 4.0f);
  // Markers with integer codes, then characters.
  cycle("ADD\nN\nN\n5,6,4\n0,0,0\nADD\nN\nY\n7,8,'*'\n0,0\nKEEP\n");
  ASSERT_EQ(point_buffer.npt, 5);
  EXPECT_EQ(point_buffer.dopltl[3].as_integer(), 4);
  EXPECT_TRUE(point_buffer.dopltl[4].is_character());
  EXPECT_EQ(point_buffer.dopltl[4].character(), '*');
  // A full buffer: ADD asks nothing.
  doplmx(6);
  out_.clear();
  cycle("ADD\nKEEP\n");
  EXPECT_EQ(out_.find("Entering a Line?"), std::string::npos);
}

TEST_F(DoplotTest, TitleAndLabels) {
  titlpl(5, "Run 1");
  hlab(4, "Time");
  cycle("TITLE\nRun 2045\nTITLE\n\nLABELS\n\nAsymmetry\nEXIT\n");
  EXPECT_EQ(doplot_private.title.trimmed(), "Run 2045");
  EXPECT_EQ(doplot_private.ntitle, 8);
  EXPECT_EQ(doplot_private.xlabel.trimmed(), "Time");  // empty answer keeps it
  EXPECT_EQ(doplot_private.ylabel.trimmed(), "Asymmetry");
  EXPECT_EQ(doplot_private.nylabel, 9);
  EXPECT_NE(out_.find(" Present Title:\n Run 1\n"), std::string::npos);
  EXPECT_NE(out_.find(" Present Title:\n Run 2045\n"), std::string::npos);
  EXPECT_NE(out_.find(" Present X Label:\n Time"), std::string::npos);
  EXPECT_NE(out_.find(" Present Y Label: \n "), std::string::npos);
}

TEST_F(DoplotTest, BatchModeSkipsCursorCommands) {
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  cycle("TEXT\nCAPTION\nDEVICE\n/null\nEDGR\nEXIT\n");
  EXPECT_EQ(doplot_private.ncaption, 0);
  EXPECT_FALSE(doplot_private.do_caption);
  EXPECT_EQ(count_calls("pgldev"), 0);
  EXPECT_EQ(count_calls(R"(pgopen("/null"))"), 1);  // DEVICE tried it
  EXPECT_EQ(count_calls("pgbbuf"), 0);              // and nothing was drawn
  EXPECT_EQ(doplot_private.device.trimmed(), "/null");
}

TEST_F(DoplotTest, CaptionPlacedOnceAndKept) {
  dialogue::input_force_batch(0);  // answers typed "at the terminal"
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  cycle("CAPTION\nPeak at 1.35 MHz\n0.3\n15\nEXIT\n");
  EXPECT_EQ(doplot_private.caption.trimmed(), "Peak at 1.35 MHz");
  EXPECT_EQ(doplot_private.caption_height, 0.3f);
  EXPECT_EQ(doplot_private.caption_angle, 15.0f);
  EXPECT_NE(out_.find(" Position 1st character w/cursor & hit any key but CR:"), std::string::npos);
  EXPECT_EQ(count_calls("pgldev"), 0);  // the screen device opened: no list
  EXPECT_EQ(count_calls(R"(pgptxt(0,0,15,0,"Peak at 1.35 MHz"))"), 1);
}

TEST_F(DoplotTest, DbDumpWritesADbFile) {
  titlpl(5, "Run 7");
  hlab(1, "X");
  vlab(1, "Y");
  doplch(1.5f, -2.25f, 4);
  doplpt(3.0f, 4.0f);
  doplch(5.0f, 6.0f, "A");
  cycle("DB_DUMP\npoints.db\n\n");
  EXPECT_EQ(count_calls("pgopen"), 0);  // DB_DUMP counts as a drawing: the empty answer leaves
  const std::string db = read_file("points.db");
  const std::string head = " TITLE\n Run 7" + std::string(95, ' ') + "\n LABELS\n X" +
                           std::string(99, ' ') + "\n Y" + std::string(39, ' ') +
                           "\n\n DATA X Y TYP\n";
  // A marker keeps its style; a line point and a character style are written as -1.
  EXPECT_EQ(db, head +
                    "       1.5000000,,,      -2.2500000,,,      4,,, \n"
                    "       3.0000000,,,       4.0000000,,,     -1,,, \n"
                    "       5.0000000,,,       6.0000000,,,     -1,,, \n\n\n");
  // No name: nothing written, the menu goes on.
  cycle("DB_DUMP\n\nEXIT\n");
}

TEST_F(DoplotTest, RememberAndRecallTheSettings) {
  titlpl(8, "Run 2045");
  hlab(4, "Time");
  vlab(6, "Signal");
  cycle("X_LIMITS 1,9\nFONT 3\nLOGSCALE\nN\nY\nREMEMBER\nEXIT\n");
  EXPECT_NE(out_.find(" Plot settings saved in DOPLOT.INIT"), std::string::npos);
  const std::string saved = read_file("DOPLOT.INIT");
  EXPECT_NE(saved.find(" TITLE = Run 2045\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find(" LOGY = T\n"), std::string::npos);

  // Everything changed, then recalled.
  reset_plot_settings();
  titlpl(3, "new");
  hlab(0, "");
  cycle("RECALL\nEXIT\n");
  EXPECT_EQ(r_doplot_par.xmin, 1.0f);
  EXPECT_EQ(r_doplot_par.xmax, 9.0f);
  EXPECT_EQ(doplot_private.font, 3);
  EXPECT_TRUE(l_doplot_par.logy);
  EXPECT_EQ(doplot_private.title.trimmed(), "Run 2045");
  EXPECT_EQ(doplot_private.nxlabel, 4);
  EXPECT_EQ(doplot_private.ylabel.trimmed(), "Signal");

  // A named file.
  cycle("REMEMBER 1\nmy.plot\nEXIT\n");
  EXPECT_TRUE(zeltra::testing::file_exists("my.plot"));
  EXPECT_EQ(doplot_private.settings_file.trimmed(), "my.plot");
}

TEST_F(DoplotTest, HardcopiesToPngAndSvgFiles) {
  titlpl(10, "Amplitudes");
  hlab(15, "Frequency (MHz)");
  vlab(17, "Fourier Amplitude");
  for (int k = 0; k < 400; ++k) {
    const float f = 0.05f * static_cast<float>(k);
    const float a = 1.0f / (1.0f + 40.0f * (f - 8.0f) * (f - 8.0f)) + 0.02f;
    if (k == 0) doplch(f, a, -4);
    doplpt(f, a);
    if (k % 25 == 0) doplch(f, 0.02f, 5);  // reference markers
  }
  cycle("HARDCOPY\nspectrum.png\nHARDCOPY\nspectrum.svg/svg\nEXIT\n");
  testing::PngImage image;
  ASSERT_TRUE(testing::read_png("spectrum.png", image));
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 600u);
  const std::string svg = read_file("spectrum.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("stroke:rgb(0%,0%,100%)"), std::string::npos);  // the blue curve
  EXPECT_EQ(point_buffer.npt, 0);
}

TEST_F(DoplotTest, NextDrawsAtOnceAndEmpties) {
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  doplot_next();
  EXPECT_EQ(count_calls("pgopen"), 1);
  EXPECT_EQ(count_calls("pgscf(1)"), 1);  // the defaults hold even before any plot cycle
  EXPECT_EQ(point_buffer.npt, 0);
  EXPECT_EQ(doplot_status.npt, 0);
}

TEST_F(DoplotTest, TextsAreCutAndTrimmed) {
  hlab(-3, "Frequency");
  EXPECT_EQ(doplot_private.nxlabel, 0);
  const std::string sixty(60, 'y');
  vlab(60, sixty);
  EXPECT_EQ(doplot_private.nylabel, 40);
  EXPECT_EQ(doplot_private.ylabel.trimmed(), std::string(40, 'y'));
  titlpl(100, "A long first title");
  titlpl(20, std::string_view("Run 7\0\0  ", 9));  // trailing NULs and blanks, n beyond the text
  EXPECT_EQ(doplot_private.ntitle, 5);
  EXPECT_EQ(doplot_private.title.trimmed(), "Run 7");  // the old title is blanked first
  hlab(200, std::string(150, 'x'));
  EXPECT_EQ(doplot_private.nxlabel, 100);
}

TEST_F(DoplotTest, SettingEntries) {
  setlim(5.0f, 1.0f, 0.0f, 10.0f);
  EXPECT_EQ(r_doplot_par.xmin, 0.0f);
  EXPECT_EQ(r_doplot_par.xmax, 0.0f);
  EXPECT_EQ(r_doplot_par.ymin, 0.0f);
  EXPECT_EQ(r_doplot_par.ymax, 10.0f);
  doplot_limits(1.0f, 2.0f, 3.0f, 3.0f);
  EXPECT_EQ(r_doplot_par.xmax, 2.0f);
  EXPECT_EQ(r_doplot_par.ymax, 10.0f);

  chsize(-1.0f, 0.2f);
  EXPECT_EQ(r_doplot_par.chsiz, 0.25f);
  EXPECT_EQ(r_doplot_par.ptsiz, 0.2f);
  doplot_char_size(0.3f, 0.0f);
  EXPECT_EQ(r_doplot_par.chsiz, 0.3f);
  EXPECT_EQ(r_doplot_par.ptsiz, 0.2f);

  ccdim(10.0f, 4.0f);
  doplot_margins(0.5f, 0.75f);
  doaxes(false, true);
  EXPECT_EQ(r_doplot_par.xsize, 10.0f);
  EXPECT_EQ(r_doplot_par.ysize, 4.0f);
  EXPECT_EQ(r_doplot_par.xmarg, 0.5f);
  EXPECT_FALSE(l_doplot_par.xaxis);
  EXPECT_TRUE(l_doplot_par.yaxis);

  // The first plot cycle starts from the default size (the driver's start-up 10 by 4 left the
  // top of every page blank); the other settings made before it hold, and so does a size set
  // after it.
  output::unit5_feed("EXIT\n");
  doplot();
  EXPECT_EQ(r_doplot_par.xsize, 10.0f);
  EXPECT_EQ(r_doplot_par.ysize, 10.0f);
  EXPECT_EQ(r_doplot_par.xmarg, 0.5f);
  EXPECT_FALSE(l_doplot_par.xaxis);
  EXPECT_EQ(r_doplot_par.chsiz, 0.3f);
  ccdim(9.0f, 4.0f);
  output::unit5_feed("EXIT\n");
  doplot();
  EXPECT_EQ(r_doplot_par.ysize, 4.0f);
}

}  // namespace
}  // namespace zeltra::plot
