// The picture of a scan: points of two columns through the plot front-end.
#include "scan/scanplot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "dialogue/input.h"
#include "output/text.h"
#include "plot/doplot.h"
#include "plot/pgcalls.h"
#include "plot/plotdraw.h"

namespace zeltra::scan {

std::size_t default_x_column(const ScanTable& table) {
  for (std::string_view name : {"T", "B_run", "Y"}) {
    const std::size_t col = *find_column(name);
    std::optional<double> first;
    for (const ScanRow& r : table.rows) {
      const double v = kColumns[col].value(r);
      if (!std::isfinite(v)) continue;
      if (!first) {
        first = v;
      } else if (v != *first) {
        return col;
      }
    }
  }
  return *find_column("run");
}

int pour_scan_points(const ScanTable& table, std::size_t xcol, std::size_t ycol,
                     std::string_view name) {
  const Column& cx = kColumns[xcol];
  const Column& cy = kColumns[ycol];
  std::vector<std::pair<double, double>> points;
  for (const ScanRow& r : table.rows) {
    const double x = cx.value(r), y = cy.value(r);
    if (std::isfinite(x) && std::isfinite(y)) points.emplace_back(x, y);
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  plot::clear_points();
  // The line first, then the markers: a line joins only line points that follow each other.
  for (const auto& [x, y] : points) plot::doplpt(static_cast<float>(x), static_cast<float>(y));
  for (const auto& [x, y] : points) {
    plot::doplch(static_cast<float>(x), static_cast<float>(y), plot::PointStyle(kScanMarker));
  }
  const std::string title = std::string(name) + ": " + std::string(cy.label) + " against " +
                            std::string(cx.label);
  plot::titlpl(static_cast<std::int32_t>(title.size()), title);
  plot::hlab(static_cast<std::int32_t>(cx.label.size()), cx.label);
  plot::vlab(static_cast<std::int32_t>(cy.label.size()), cy.label);
  return static_cast<int>(points.size());
}

std::string device_file(std::string_view device) {
  static constexpr std::string_view kFileTypes[] = {"png", "pdf", "ps", "vps", "cps", "vcps",
                                                    "svg", "eps"};
  auto is_file_type = [](std::string_view t) {
    std::string lower(t);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(std::begin(kFileTypes), std::end(kFileTypes), lower) != std::end(kFileTypes);
  };
  device = trim(device, kWhiteSpace);
  const std::size_t slash = device.rfind('/');
  if (slash != std::string_view::npos) {
    const std::string_view type = device.substr(slash + 1);
    if (!is_file_type(type)) return "";
    const std::string_view file = device.substr(0, slash);
    return file.empty() ? "giza." + std::string(type) : std::string(file);
  }
  const std::size_t dot = device.rfind('.');
  if (dot != std::string_view::npos && is_file_type(device.substr(dot + 1))) {
    return std::string(device);
  }
  return "";
}

namespace {

// When the file was last changed (nanoseconds), or nothing when it does not exist.
std::optional<long long> changed_at(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// PGPLOT_DEV set for the length of a scope: the picture goes where a blank device goes.
class DefaultDevice {
 public:
  explicit DefaultDevice(std::string_view device) {
    if (const char* old = std::getenv("PGPLOT_DEV")) old_ = old;
    ::setenv("PGPLOT_DEV", std::string(device).c_str(), 1);
  }
  ~DefaultDevice() {
    if (old_) {
      ::setenv("PGPLOT_DEV", old_->c_str(), 1);
    } else {
      ::unsetenv("PGPLOT_DEV");
    }
  }
  DefaultDevice(const DefaultDevice&) = delete;
  DefaultDevice& operator=(const DefaultDevice&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace

bool draw_scan_on(std::string_view device, std::string& error) {
  const std::string dev(trim(device, kWhiteSpace));
  if (dev.empty()) {
    error = "no device named";
    return false;
  }
  const std::string file = device_file(dev);
  // giza opens a file device whatever its directory; whether it wrote is seen on the file.
  // A screen device that does not open would be asked for again, which only a person at the
  // terminal can answer.
  if (file.empty() && dialogue::loc_batch()) {
    if (plot::pg::open(dev) <= 0) {
      error = "the device " + dev + " did not open";
      return false;
    }
    plot::pg::close();
  }
  const std::optional<long long> before = file.empty() ? std::nullopt : changed_at(file);
  bool drawn = false;
  {
    const DefaultDevice in_force(dev);
    drawn = plot::draw_picture();
  }
  if (!drawn) {
    error = "the device " + dev + " did not open, or the points have no finite limits";
    return false;
  }
  if (!file.empty()) {
    const std::optional<long long> after = changed_at(file);
    if (!after || after == before) {
      error = "the picture was not written to " + file;
      return false;
    }
  }
  return true;
}

}  // namespace zeltra::scan
