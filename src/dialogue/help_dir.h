// Where the help files are, and the help file each menu names.
//
// The help directory, when the help settings name none, is in this order: the environment variable KOVHELP when it is set and not empty (a user's own
// help texts win); for a program that runs from the build tree it was built in, the source
// tree's help/ (a build finds its texts without an install or a setting); for an installed
// program, the help directory beside it (<prefix>/share/zeltra/help, found from the program's
// own location, so a tree installed under any prefix finds its texts); and last the installed
// help directory compiled in.
//
// Each menu names its own help file, so that "??" at its prompt, and at every question its
// commands ask, shows the help of that menu; a menu called from inside another menu's command
// puts the caller's help back when it returns.
//
// State: none of its own; sets the help settings (help.h). Calls outside: the environment and
// the file system (/proc/self/exe).
#pragma once

#include <string>
#include <string_view>

#include "dialogue/help.h"

namespace zeltra::dialogue {

// The help directory as above; never empty.
std::string help_directory();

// The help of one menu: its help file (the name without ".hlp") and the topic that HELP at the
// menu starts at ("??" always starts at the file's list of topics).
struct MenuHelp {
  std::string_view file;
  std::string_view topic;
};

// Makes `menu` the help settings, with a blank directory (so help_directory() is used).
void set_menu_help(const MenuHelp& menu);

// Keeps the help settings in force at its construction and restores them when it goes out of
// scope: a sub-menu (the plot menu inside a transform, the SPECT menu inside DATA) leaves the
// questions that follow it with the help of the menu that called it.
class KeepHelpSettings {
 public:
  KeepHelpSettings() : saved_(cb_ask_help) {}
  ~KeepHelpSettings() { cb_ask_help = saved_; }
  KeepHelpSettings(const KeepHelpSettings&) = delete;
  KeepHelpSettings& operator=(const KeepHelpSettings&) = delete;

 private:
  CbAskHelp saved_;
};

}  // namespace zeltra::dialogue
