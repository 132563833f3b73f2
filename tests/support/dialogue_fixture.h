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
    ask::input_force_batch(0);
    ask::unit6_capture(&out_);
  }
  void TearDown() override {
    ask::unit6_capture(nullptr);
    ask::unit5_unfeed();
    reset_dialogue();
    ask::input_force_batch(-1);
    ask::unit_close_all();
    in_dir_.reset();
  }

  // The lines the person types, one per '\n'.
  void answer(std::string_view lines) { ask::unit5_feed(lines); }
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
    ask::input_reset();
    ask::parse_state = ask::ParseState{};
    ask::cmli_settings = ask::CmliSettings{};
  }
  std::optional<InDirectory> in_dir_;
};

}  // namespace zeltra::testing
