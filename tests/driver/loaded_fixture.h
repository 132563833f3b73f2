// A fixture for the driver's tests of DATA and FFT(GO) in the process itself: a session of
// its own on the dialogue fixture in batch mode, FFT.PRT open on its unit, answers fed
// (each prompt is written with the answer it got, so the transcript shows what was asked), the
// terminal captured, and runs made by the built pikgen or DB tables written by hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogue/input.h"
#include "driver/fft_go.h"
#include "driver/load_data.h"
#include "driver/session_fixture.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "output/units.h"
#include "spectrum/spectctrl.h"
#include "support/dialogue_fixture.h"
#include "support/files.h"

namespace zeltra::driver::testing {

// A stop inside a test (the end of the fed answers, a failed build in batch mode) ends the
// process with status 0, which would pass for success: while a test runs, leaving the process
// is made a failure.
inline bool test_running = false;
inline void fail_unexpected_exit() {
  if (test_running) {
    std::fputs("*** the test ended the program early (a stop at the end of the fed input)\n",
               stderr);
    std::_Exit(3);
  }
}

class LoadedFixture : public zeltra::testing::DialogueFixture, protected TestSession {
 protected:
  LoadedFixture() : DialogueFixture(1) {}

  void SetUp() override {
    static const bool registered = std::atexit(fail_unexpected_exit) == 0;
    ASSERT_TRUE(registered);
    DialogueFixture::SetUp();
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    spectrum::cspectctrl = spectrum::CSpectCtrl{};
    set_characters(kCharsLatin1);
    fftctrl.twopi = 6.28318531f;
    ASSERT_TRUE(output::unit_open(fileio.print_unit(), "FFT.PRT", "UNKNOWN"));
    test_running = true;
  }
  void TearDown() override {
    test_running = false;
    DialogueFixture::TearDown();
  }

  // A run made by pikgen in the working directory.
  static void pikgen(const std::string& name, const std::string& options) {
    const std::string cmd = std::string(PIKGEN_PATH) + " --out " + name + " " + options;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void write(const std::string& name, const std::string& text) {
    zeltra::testing::write_file(name, text);
  }
  // DATA with the answers of its questions (and of the SPECT menu or the DB reader).
  void data(const std::string& answers) {
    answer(answers);
    fft_data(session_);
  }
  // FFT(GO); the default answer declines the time plot.
  bool go(const std::string& answers = "n\n") {
    answer(answers);
    return fft_go(session_);
  }
  std::string print_file() const {
    output::unit_flush(fileio.print_unit());
    return zeltra::testing::read_file("FFT.PRT");
  }
};

}  // namespace zeltra::driver::testing
