// A fixture for the driver's tests of DATA and FFT(GO) in the process itself: a session of
// its own in a scratch working directory with FFT.PRT open on its unit, answers fed in batch mode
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

class LoadedFixture : public ::testing::Test, protected TestSession {
 protected:
  void SetUp() override {
    static const bool registered = std::atexit(fail_unexpected_exit) == 0;
    ASSERT_TRUE(registered);
    home_ = std::filesystem::current_path();
    dir_ = std::make_unique<zeltra::testing::ScratchDir>();
    std::filesystem::current_path(dir_->path());
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    spectrum::cspectctrl = spectrum::CSpectCtrl{};
    set_characters(kCharsLatin1);
    fftctrl.twopi = 6.28318531f;
    dialogue::input_reset();
    dialogue::input_force_batch(1);
    output::unit6_capture(&out_);
    ASSERT_TRUE(output::unit_open(fileio.print_unit(), "FFT.PRT", "UNKNOWN"));
    test_running = true;
  }
  void TearDown() override {
    test_running = false;
    output::unit6_capture(nullptr);
    output::unit5_unfeed();
    dialogue::input_force_batch(-1);
    dialogue::input_reset();
    output::unit_close_all();
    std::filesystem::current_path(home_);
    dir_.reset();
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
    output::unit5_feed(answers);
    fft_data(session_);
  }
  // FFT(GO); the default answer declines the time plot.
  bool go(const std::string& answers = "n\n") {
    output::unit5_feed(answers);
    return fft_go(session_);
  }
  std::string print_file() const {
    output::unit_flush(fileio.print_unit());
    return zeltra::testing::read_file("FFT.PRT");
  }
  bool shown(const std::string& text) const { return out_.find(text) != std::string::npos; }

  std::string out_;  // the terminal transcript

 private:
  std::filesystem::path home_;
  std::unique_ptr<zeltra::testing::ScratchDir> dir_;
};

}  // namespace zeltra::driver::testing
