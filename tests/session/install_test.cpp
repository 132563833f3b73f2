// The installed tree: `cmake --install` of this build into a temporary prefix puts the three
// programs, the help files and the manual pages there, and the installed zeltra answers
// --help and --version and finds its installed help without KOVHELP.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "session/session_support.h"
#include "support/pty_session.h"

namespace zeltra::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBuild = ZELTRA_BINARY_DIR;
const std::string kSource = ZELTRA_SOURCE_DIR;

struct Output {
  std::string text;
  int status = -1;
};

// Runs a shell command line; its standard output and the exit status.
Output run(const std::string& command) {
  Output o;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return o;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) o.text.append(buf.data(), n);
  const int raw = ::pclose(p);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

// One installation for all the tests of this file.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new ScratchDir;
    const Output o = run("cmake --install '" + kBuild + "' --prefix '" + prefix_->path() + "' 2>&1");
    install_log_ = new std::string(o.text);
    install_status_ = o.status;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete install_log_;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << *install_log_; }
  static std::string at(const std::string& rel) { return prefix_->path() + "/" + rel; }
  static std::string help_dir() { return at("share/zeltra/help"); }

  static ScratchDir* prefix_;
  static std::string* install_log_;
  static int install_status_;
};
ScratchDir* Installed::prefix_ = nullptr;
std::string* Installed::install_log_ = nullptr;
int Installed::install_status_ = -1;

TEST_F(Installed, ProgramsHelpFilesAndManualPagesUnderThePrefix) {
  for (const char* program : {"zeltra", "pikgen", "pikdump", "rundump", "zeltra-scan", "zeltra-scantab"}) {
    const fs::path p = at(std::string("bin/") + program);
    EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << p;
    EXPECT_TRUE(fs::exists(at(std::string("share/man/man1/") + program + ".1"))) << program;
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kSource + "/help")) {
    if (entry.path().extension() != ".hlp") continue;
    ++files;
    const fs::path installed = help_dir() + "/" + entry.path().filename().string();
    EXPECT_EQ(read_file(installed.string()), read_file(entry.path().string())) << installed;
  }
  EXPECT_GT(files, 0);
}

TEST_F(Installed, HelpAndVersionAnswerAndEndAtOnce) {
  ScratchDir work;
  const std::string zeltra = "cd '" + work.path() + "' && env -u KOVHELP '" + at("bin/zeltra") + "'";
  const Output version = run(zeltra + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text.rfind("zeltra ", 0), 0u) << version.text;
  EXPECT_EQ(version.text.find('\n'), version.text.size() - 1) << version.text;
  const Output usage = run(zeltra + " --help");
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.text.rfind("Usage: zeltra [--help | --version]\n", 0), 0u) << usage.text;
  EXPECT_NE(usage.text.find("Help files: " + help_dir() + "\n"), std::string::npos) << usage.text;
  // Anything else is refused on the error stream, as a misuse, before a session starts.
  for (const char* args : {" unused --help", " -x", " sample.pik"}) {
    const Output refused = run(zeltra + args + " 2>&1 >/dev/null");
    EXPECT_EQ(refused.status, 2) << args;
    EXPECT_NE(refused.text.find("zeltra: unknown argument \""), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find("Usage: zeltra [--help | --version]\n"), std::string::npos)
        << refused.text;
  }
  EXPECT_FALSE(fs::exists(work.file("FFT.PRT")));  // no session was started
}

// A command file asks for help twice; the topics are chosen at the terminal, as the reader
// always reads them there.
TEST_F(Installed, CommandFileWithHelpShowsTheInstalledTexts) {
  ScratchDir work;
  write_file(work.file("help.cmd"), "??\napodize\n??\nnone\nquit\nquit\n");
  ::unsetenv("KOVHELP");
  PtySession s(at("bin/zeltra"), {}, work.path());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("FFT: "));
  s.send_line("@help.cmd");
  ASSERT_TRUE(s.wait_for("help-unx: " + help_dir() + "/fft.hlp")) << s.output();
  ASSERT_TRUE(s.wait_for("topic? "));
  s.send_line("data");
  ASSERT_TRUE(s.wait_for("Loads the time spectrum to transform.")) << s.recent();
  ASSERT_TRUE(s.wait_for("DATA topic? "));  // its subtopics are listed
  s.send_line("");
  ASSERT_TRUE(s.wait_for("topic? "));
  s.send_line("");
  ASSERT_TRUE(s.wait_for("help-unx: " + help_dir() + "/apod.hlp")) << s.recent();
  ASSERT_TRUE(s.wait_for("topic? "));
  s.send_line("");
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
}

// man renders every installed page without a warning (where man is installed).
TEST_F(Installed, ManualPagesRenderWithoutWarnings) {
  if (run("command -v man").status != 0) GTEST_SKIP() << "man is not installed";
  for (const char* page : {"zeltra", "pikgen", "pikdump", "rundump", "zeltra-scan", "zeltra-scantab"}) {
    const std::string file = at(std::string("share/man/man1/") + page + ".1");
    const Output o = run("MANWIDTH=80 man -l --warnings=all '" + file + "' 2>&1 >/dev/null");
    EXPECT_EQ(o.status, 0) << page;
    EXPECT_EQ(o.text, "") << page;
  }
}

}  // namespace
}  // namespace zeltra::testing
