// The terminal of a test: what the program writes on unit 6 from SetUp to TearDown, in out_.
// Every test that reads the terminal captures it this way, itself or through DialogueFixture
// (support/dialogue_fixture.h), which also feeds the answers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "output/units.h"

namespace zeltra::testing {

class TerminalFixture : public ::testing::Test {
 protected:
  void SetUp() override { output::unit6_capture(&out_); }
  void TearDown() override { output::unit6_capture(nullptr); }

  // Times `text` appears in the transcript.
  int count(std::string_view text) const {
    int n = 0;
    for (auto at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) ++n;
    return n;
  }
  bool shown(std::string_view text) const { return out_.find(text) != std::string::npos; }
  // What the terminal showed since the last call.
  std::string take_out() {
    std::string s;
    s.swap(out_);
    return s;
  }

  std::string out_;  // the terminal transcript
};

}  // namespace zeltra::testing
