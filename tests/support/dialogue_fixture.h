// The fixtures of tests that read the terminal. TerminalFixture captures unit 6; DialogueFixture
// also feeds typed lines through unit 5 (in interactive mode, each shown after its prompt, or
// in batch mode) in a fresh scratch directory for the files a test writes. The input layer, the
// tokenizer and the menu settings start and end in their initial state, and every unit is
// closed afterwards, so tests cannot leak settings into each other.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dialogue/cmli.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/units.h"
#include "support/files.h"
#include "support/terminal_fixture.h"

namespace zeltra::testing {

// A test of the dialogue: typed lines fed through unit 5 (interactively by default: each shown
// after its prompt; in batch mode with batch = 1), the terminal captured, in a fresh scratch
// directory that is the working directory for the files it writes.
class DialogueFixture : public TerminalFixture {
 protected:
  explicit DialogueFixture(int batch = 0) : batch_(batch) {}

  void SetUp() override {
    in_dir_.emplace(dir_.path());
    reset_dialogue();
    dialogue::input_force_batch(batch_);
    TerminalFixture::SetUp();
  }
  void TearDown() override {
    TerminalFixture::TearDown();
    output::unit5_unfeed();
    reset_dialogue();
    dialogue::input_force_batch(-1);
    output::unit_close_all();
    in_dir_.reset();
  }

  // The lines the person types, one per '\n'.
  void answer(std::string_view lines) { output::unit5_feed(lines); }

  ScratchDir dir_;  // the working directory of the test

 private:
  static void reset_dialogue() {
    dialogue::input_reset();
    dialogue::parse_state = dialogue::ParseState{};
    dialogue::cmli_settings = dialogue::CmliSettings{};
  }
  int batch_;
  std::optional<InDirectory> in_dir_;
};

}  // namespace zeltra::testing
