#include "dialogue/help_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

// ZELTRA_BUILD_DIR, ZELTRA_HELP_SOURCE_DIR, ZELTRA_HELP_FROM_BINDIR (the installed help
// directory relative to the installed program's) and ZELTRA_HELP_INSTALL_DIR are set by the
// build for this file alone (src/dialogue/CMakeLists.txt).

namespace zeltra::dialogue {

namespace {

namespace fs = std::filesystem;

// The real location of the running program, or empty where the system does not tell.
fs::path running_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path real = fs::weakly_canonical(exe, ec);
  return ec ? exe : real;
}

// True when `path` lies inside `dir` (both made canonical as far as they exist).
bool inside(const fs::path& path, const fs::path& dir) {
  std::error_code ec;
  const fs::path d = fs::weakly_canonical(dir, ec);
  if (ec || d.empty()) return false;
  const fs::path rel = path.lexically_relative(d);
  return !rel.empty() && *rel.begin() != "..";
}

bool directory_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::string help_directory() {
  if (const char* env = std::getenv("KOVHELP"); env != nullptr && *env != '\0') return env;

  const fs::path exe = running_program();
  if (!exe.empty()) {
    if (inside(exe, ZELTRA_BUILD_DIR)) return ZELTRA_HELP_SOURCE_DIR;
    const fs::path beside = (exe.parent_path() / ZELTRA_HELP_FROM_BINDIR).lexically_normal();
    if (directory_exists(beside)) return beside.string();
  }
  return ZELTRA_HELP_INSTALL_DIR;
}

void set_menu_help(const MenuHelp& menu) { init_help(" ", menu.file, menu.topic); }

}  // namespace zeltra::dialogue
