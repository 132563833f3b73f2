// A test of the dialogue as a person at the terminal meets it: typed lines are fed through
// unit 5 in interactive mode (each shown after its prompt), the terminal is captured from unit 6,
// and every test runs in a fresh scratch directory for the files it writes. The input layer,
// the tokenizer and the menu settings start and end in their initial state, and every unit is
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

namespace zeltra::testing {

class DialogueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    in_dir_.emplace(dir_.path());
    reset_dialogue();
    dialogue::input_force_batch(0);
    output::unit6_capture(&out_);
  }
  void TearDown() override {
    output::unit6_capture(nullptr);
    output::unit5_unfeed();
    reset_dialogue();
    dialogue::input_force_batch(-1);
    output::unit_close_all();
    in_dir_.reset();
  }

  // The lines the person types, one per '\n'.
  void answer(std::string_view lines) { output::unit5_feed(lines); }
  // Times `text` appears in the transcript.
  int count(std::string_view text) const {
    int n = 0;
    for (auto at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) ++n;
    return n;
  }
  bool shown(std::string_view text) const { return out_.find(text) != std::string::npos; }

  std::string out_;  // the terminal transcript
  ScratchDir dir_;   // the working directory of the test

 private:
  static void reset_dialogue() {
    dialogue::input_reset();
    dialogue::parse_state = dialogue::ParseState{};
    dialogue::cmli_settings = dialogue::CmliSettings{};
  }
  std::optional<InDirectory> in_dir_;
};

}  // namespace zeltra::testing
