// Device resolution and the device questions.
#include "plot/device.h"

#include <cstdlib>
#include <string_view>

#include "dialogue/ask.h"
#include "dialogue/input.h"
#include "plot/pgcalls.h"
#include "plot/plotstate.h"

namespace zeltra::plot {
namespace {

// Lists the devices (not in batch mode), asks for one into the device name and opens it.
bool ask_and_open() {
  if (!dialogue::loc_batch()) pg::list_devices();
  dialogue::ask1("Format? (filename/devicetype): ", "512S", doplot_private.device);
  return pg::open(doplot_private.device.trimmed()) > 0;
}

}  // namespace

std::string default_device() {
  if (const char* dev = std::getenv("PGPLOT_DEV")) {
    const std::string_view d = trim(dev, kWhiteSpace);
    if (!d.empty()) return std::string(d);
  }
  if (const char* display = std::getenv("DISPLAY")) {
    if (*display != '\0') return "/xw";
  }
  return "";
}

bool open_screen_device() {
  const std::string dev = default_device();
  if (!dev.empty() && pg::open(dev) > 0) return true;
  return ask_and_open();
}

bool open_hardcopy_device() { return ask_and_open(); }

}  // namespace zeltra::plot
