// The DOPLOT menu: its command table and one command carried out. Internal to the front-end.
//
// State: the menu's own flags live in doplot_private (ADD, PUBLISH, settings file).
#pragma once

#include <string_view>

#include "dialogue/help_dir.h"

namespace zeltra::plot {

constexpr int kDoplotCommands = 31;
inline constexpr std::string_view kDoplotTable =
    "        X_LIMITSY_LIMITSBOX     AXES    LOGSCALEWIDTH   HEIGHT  POINTSIZCHARSIZEINVSCALE"
    "EXIT    MARGINS DEVICE  TITLE   LABELS  TEXT    TICS    HARDCOPYCAPTION FONT    DB_DUMP "
    "KEEP    ADD     TERSE   REMEMBERRECALL  EDGR    PUBLISH NEXT    QUIT    ";

// The menu's help file and the topic HELP starts at.
inline constexpr dialogue::MenuHelp kDoplotHelp{"doplot", "MENU"};

enum DoplotCommand : int {
  kCmdBlank = 1,
  kCmdXLimits,
  kCmdYLimits,
  kCmdBox,
  kCmdAxes,
  kCmdLogscale,
  kCmdWidth,
  kCmdHeight,
  kCmdPointsiz,
  kCmdCharsize,
  kCmdInvscale,
  kCmdExit,
  kCmdMargins,
  kCmdDevice,
  kCmdTitle,
  kCmdLabels,
  kCmdText,
  kCmdTics,
  kCmdHardcopy,
  kCmdCaption,
  kCmdFont,
  kCmdDbDump,
  kCmdKeep,
  kCmdAdd,
  kCmdTerse,
  kCmdRemember,
  kCmdRecall,
  kCmdEdgr,
  kCmdPublish,
  kCmdNext,
  kCmdQuit,
};

enum class CommandResult { stay, leave_emptying, leave_keeping };

// Carries out command icmd with the arguments a and b typed after it.
CommandResult doplot_command(int icmd, float a, float b);

// Texts as the entries set them: n characters, trailing blanks dropped, at most `capacity`.
int stored_text_length(std::int32_t n, std::string_view text, int capacity);

}  // namespace zeltra::plot
