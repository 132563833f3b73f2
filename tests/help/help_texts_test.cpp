// The help texts under help/: every command of every menu has a topic in the help file its menu
// names, reached through the help reader as HELP at the menu reaches it; the files are in the
// form the reader shows well; without KOVHELP the program finds them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dbfile/xyreaddb.h"
#include "dialogue/help.h"
#include "dialogue/help_dir.h"
#include "dialogue/input.h"
#include "driver/commands.h"
#include "output/units.h"
#include "plot/commands.h"
#include "spectrum/getspect.h"
#include "support/dialogue_fixture.h"
#include "support/files.h"

namespace zeltra::testing {
namespace {

const std::string kHelpDir = std::string(ZELTRA_SOURCE_DIR) + "/help";
constexpr std::size_t kNameLength = 8;
// What a blank command (the one an empty line selects) is called in the help files.
constexpr std::string_view kEmptyLineTopic = "EMPTY_LINE";

// The menus as the program runs them: their command tables and the help each names.
struct Menu {
  const char* prompt;
  std::string_view table;
  int commands;
  dialogue::MenuHelp help;
};
const Menu kMenus[] = {
    {"FFT: ", driver::kmd_fft, driver::kNumFftCommands, driver::kFftHelp},
    {"SEE: ", driver::kmd_see, driver::kNumSeeCommands, driver::kSeeHelp},
    {"APOD: ", driver::kmd_apod, driver::kNumApodCommands, driver::kApodHelp},
    {"Plot WHAT ? ", driver::kmd_plt, driver::kNumPlotCommands, driver::kPlotHelp},
    {"SPECT: ", spectrum::kSpectMenu, spectrum::kSpectCommands, spectrum::kSpectHelp},
    {"DOPLOT: ", plot::kDoplotTable, plot::kDoplotCommands, plot::kDoplotHelp},
    {"XYREAD_DB>", dbfile::kXyreadDbMenu, dbfile::kXyreadDbCommands, dbfile::kXyreadDbHelp},
};

std::string trimmed(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// The text lines the reader wrote after the topic's heading line `name` (empty when there is no
// such heading): a topic is found by its full name and has something to say.
std::string text_after_heading(const std::string& out, const std::string& name) {
  const std::string heading = "\n" + name + "\n";
  const std::size_t at = out.find(heading);
  if (at == std::string::npos) return {};
  const std::size_t from = at + heading.size();
  return out.substr(from, out.find("\n\n", from) - from);
}

// The help reader at the terminal, its transcript captured.
class HelpReader : public DialogueFixture {
 protected:
  // What the help reader shows for `topic` of `file` before the user answers (the end of input
  // then leaves it), as HELP at a menu shows it.
  std::string shown(std::string_view file, std::string_view topic) {
    dialogue::input_reset();
    out_.clear();
    answer("");
    dialogue::help(kHelpDir, file, topic);
    output::unit5_unfeed();
    return take_out();
  }

  void expect_topic(const Menu& menu, const std::string& topic) {
    const std::string out = shown(menu.help.file, topic);
    EXPECT_EQ(out.find("No match found"), std::string::npos)
        << menu.prompt << ": no topic " << topic << " in " << menu.help.file << ".hlp\n" << out;
    EXPECT_NE(text_after_heading(out, topic).find_first_not_of(" \n"), std::string::npos)
        << menu.prompt << ": topic " << topic << " of " << menu.help.file << ".hlp has no text\n"
        << out;
  }
};
class HelpTopics : public HelpReader {};
class HelpFiles : public HelpReader {};

TEST_F(HelpTopics, EveryCommandOfEveryMenuHasItsTopic) {
  for (const Menu& menu : kMenus) {
    ASSERT_EQ(menu.table.size(), static_cast<std::size_t>(menu.commands) * kNameLength);
    for (int i = 0; i < menu.commands; ++i) {
      std::string name = trimmed(menu.table.substr(static_cast<std::size_t>(i) * kNameLength, kNameLength));
      if (name.empty()) name = kEmptyLineTopic;
      expect_topic(menu, name);
    }
  }
}

TEST_F(HelpTopics, HelpAndBackslashHOfEveryMenuStartAtTopicsThatExist) {
  for (const Menu& menu : kMenus) {
    expect_topic(menu, std::string(menu.help.topic));  // HELP at the menu
    expect_topic(menu, "ASK");                         // "\H" at its questions
  }
}

// ---- The files as the reader reads them ---------------------------------------------------------

struct HelpLine {
  int number;
  std::string text;
};

std::vector<HelpLine> lines_of(const std::string& bytes) {
  std::vector<HelpLine> lines;
  std::size_t from = 0;
  for (int n = 1; from < bytes.size(); ++n) {
    const std::size_t eol = std::min(bytes.find('\n', from), bytes.size());
    lines.push_back({n, bytes.substr(from, eol - from)});
    from = eol + 1;
  }
  return lines;
}

std::vector<std::filesystem::path> help_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kHelpDir)) {
    if (entry.path().extension() == ".hlp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The reader writes each line as it is: the terminal shows Latin-1 bytes as their characters
// (converted at a UTF-8 terminal), so a UTF-8 sequence in a file shows as two wrong characters;
// lines must fit an 80-column terminal; the levels of the headers must nest, or a topic cannot
// be reached; two topics of one name at one level would both show at each request.
TEST_F(HelpFiles, EveryFileReadsAsTheReaderShowsIt) {
  const std::vector<std::filesystem::path> files = help_files();
  ASSERT_GE(files.size(), std::size(kMenus));
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    int previous_level = 0;
    std::vector<std::set<std::string>> names_at_level(11);
    for (const HelpLine& line : lines_of(read_file(path.string()))) {
      const std::string where = name + ":" + std::to_string(line.number);
      const std::string& t = line.text;
      EXPECT_LE(t.size(), 79u) << where;
      EXPECT_EQ(t.find('\t'), std::string::npos) << where;
      EXPECT_EQ(t.find('\r'), std::string::npos) << where;
      for (std::size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        const bool utf8_pair = (c == 0xC2 || c == 0xC3) && i + 1 < t.size() &&
                               (static_cast<unsigned char>(t[i + 1]) & 0xC0) == 0x80;
        EXPECT_FALSE(utf8_pair || (c >= 0x80 && c < 0xA0)) << where << ": not a Latin-1 text";
      }
      if (t.empty() || t[0] < '0' || t[0] > '9') continue;
      const int level = t[0] - '0';
      EXPECT_GE(level, 1) << where;
      EXPECT_LE(level, previous_level + 1) << where << ": a level skipped";
      const std::string topic = trimmed(t.substr(t.find_first_not_of(' ', 1) == std::string::npos
                                                     ? t.size()
                                                     : t.find_first_not_of(' ', 1)));
      EXPECT_FALSE(topic.empty()) << where;
      EXPECT_TRUE(names_at_level[static_cast<std::size_t>(level)].insert(topic).second)
          << where << ": " << topic << " twice";
      for (std::size_t deeper = static_cast<std::size_t>(level) + 1; deeper < names_at_level.size(); ++deeper)
        names_at_level[deeper].clear();
      previous_level = level;
    }
    EXPECT_GT(previous_level, 0) << name << " has no topic";
  }
}

TEST_F(HelpFiles, OverviewNamesEveryHelpFile) {
  const std::string out = shown("users", "HELP_FILES");
  for (const auto& path : help_files()) {
    EXPECT_NE(out.find("   " + path.stem().string() + " "), std::string::npos)
        << path.filename() << " is not in users.hlp, topic HELP_FILES\n" << out;
  }
}

// ---- Where the help files are found ---------------------------------------------------------

class HelpDirectory : public HelpReader {
 protected:
  void SetUp() override {
    HelpReader::SetUp();
    const char* env = std::getenv("KOVHELP");
    if (env != nullptr) saved_ = env;
    had_ = env != nullptr;
  }
  void TearDown() override {
    HelpReader::TearDown();
    if (had_) {
      ::setenv("KOVHELP", saved_.c_str(), 1);
    } else {
      ::unsetenv("KOVHELP");
    }
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(HelpDirectory, KovhelpWinsAndABuildFindsItsSourceTree) {
  ::setenv("KOVHELP", "/x/help", 1);
  EXPECT_EQ(dialogue::help_directory(), "/x/help");
  ::setenv("KOVHELP", "", 1);  // set but empty counts as not set
  EXPECT_EQ(dialogue::help_directory(), kHelpDir);
  ::unsetenv("KOVHELP");
  EXPECT_EQ(dialogue::help_directory(), kHelpDir);
}

TEST_F(HelpDirectory, BlankSettingsOpenTheProgramsOwnFiles) {
  ::unsetenv("KOVHELP");
  answer("");
  dialogue::help("", "", " ");
  const std::string out = take_out();
  EXPECT_EQ(out.rfind("help-unx: " + kHelpDir + "/users.hlp\n", 0), 0u) << out;
  EXPECT_NE(out.find("ZELTRA "), std::string::npos) << out;
}

}  // namespace
}  // namespace zeltra::testing
