// Run titles.
#include "spectrum/kovtitle.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "output/conversions.h"
#include "output/record.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {

namespace {

constexpr int kWork = 110;
Text<kWork> work;

// A record composed by the record writer, without its line end.
template <class... Args>
std::string compose(std::string_view fields, const Args&... args) {
  std::string s = output::fmt_record(fields, args...);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Steps common to every entry: the run part, then the suffix (may be empty).
void compose_title(std::string_view suffix) {
  work.clear();
  int ndigits = 0;
  output::btd(runheader.runNumber, std::span<char>(work.data(), 6), 6, ndigits, ' ');
  work.at1(7) = ':';
  work.at1(8) = ' ';
  std::copy_n(runheader.title.data(), kWork - 8, work.data() + 8);
  const int n = static_cast<int>(runheader.title.trimmed_length());
  cspectctrl.title.assign(work.view().substr(0, 100));
  const int start = n + 10;  // one blank after the run title, the suffix's own blank next
  if (!suffix.empty() && start <= kWork) {
    const std::size_t room = static_cast<std::size_t>(kWork - start + 1);
    const std::size_t len = std::min(room, suffix.size());
    std::copy_n(suffix.data(), len, work.data() + (start - 1));
  }
  cspectctrl.title.assign(work.view().substr(0, 100));
}

std::string suffix1(int h) {
  if (h == 0) return {};
  // A histogram number outside the store has no title.
  const std::string_view title =
      (h >= 1 && h <= kMaxHists) ? histhdrs.htitle[h - 1].trimmed() : std::string_view();
  return compose(R"x(" [H", I2, ": ", A, "]")x", h, title);
}

}  // namespace

void kov_title() {
  cspectctrl.title.clear();
  compose_title({});
}

void kov_title1(int h) { compose_title(suffix1(h)); }

void kov_title2(int h1, int h2) {
  if (h1 == 0) {
    compose_title({});
  } else if (h2 == 0) {
    compose_title(suffix1(h1));
  } else if (h1 <= 9) {
    compose_title(compose(R"x(" [", I1, " vs", I2, "] ASY")x", h1, h2));
  } else {
    compose_title(compose(R"x(" [", I2, "vs", I2, "] ASY")x", h1, h2));
  }
}

void kov_title4(int h1, int h2, int h3, int h4) {
  if (h1 == 0) {
    compose_title({});
    return;
  }
  std::string list = compose(R"x(I2, ",", I2, ",", I2, ",", I2)x", h1, h2, h3, h4);
  std::erase(list, ' ');
  compose_title(" (" + list + ") RRF");
}

}  // namespace zeltra::spectrum
