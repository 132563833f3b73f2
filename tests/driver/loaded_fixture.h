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
#include "support/exit_guard.h"
#include "support/files.h"

namespace zeltra::driver::testing {

class LoadedFixture : public zeltra::testing::DialogueFixture, protected TestSession {
 protected:
  LoadedFixture() : DialogueFixture(1) {}

  void SetUp() override {
    DialogueFixture::SetUp();
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    spectrum::cspectctrl = spectrum::CSpectCtrl{};
    set_characters(kCharsLatin1);
    fftctrl.twopi = 6.28318531f;
    ASSERT_TRUE(output::unit_open(fileio.print_unit(), "FFT.PRT", "UNKNOWN"));
    // A stop inside a test (a failed build in batch mode) is a failure.
    ASSERT_TRUE(zeltra::testing::arm_exit_guard());
  }
  void TearDown() override {
    zeltra::testing::disarm_exit_guard();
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
