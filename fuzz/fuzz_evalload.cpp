// Loads arbitrary bytes as a variable file.
//
// The bytes are the file as it comes: assignments, expressions, quoted items, lines written by
// saving in either form, NULs, bytes above 127, carriage returns, very long lines. Loading must
// return with a sound table (a count within its capacity, names upper-cased and unique). Then
// the table is saved in both forms and each file loaded into an empty table: when every value
// is finite (an infinity or a NaN is written as a word that does not read back), the reloaded
// table must equal the saved one, names, order and values to the bit.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "calc/evaltab.h"
#include "output/units.h"

namespace {

using namespace zeltra;

std::string scratch_file(const char* what) {
  return "/tmp/fuzz_evalload_" + std::to_string(::getpid()) + "." + what;
}

bool write_file(const std::string& name, std::string_view bytes) {
  std::FILE* fp = std::fopen(name.c_str(), "wb");
  if (!fp) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  return std::fclose(fp) == 0;
}

void check_table() {
  const calc::EvalTab& t = calc::evaltab;
  if (t.count < 0 || t.count > calc::kEvalMaxVariables) std::abort();
  for (int i = 0; i < t.count; ++i) {
    const std::string_view name = t.names[static_cast<std::size_t>(i)].view();
    for (char c : name) {
      if (c >= 'a' && c <= 'z') std::abort();
    }
    for (int j = 0; j < i; ++j) {
      if (t.names[static_cast<std::size_t>(j)] == t.names[static_cast<std::size_t>(i)]) std::abort();
    }
  }
}

bool all_finite() {
  for (int i = 0; i < calc::evaltab.count; ++i) {
    if (!std::isfinite(calc::evaltab.values[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

bool same_table(const calc::EvalTab& a, const calc::EvalTab& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!(a.names[k] == b.names[k])) return false;
    if (std::memcmp(&a.values[k], &b.values[k], sizeof(double)) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string terminal;
  static const bool ready = [] {
    output::unit6_capture(&terminal);
    return true;
  }();
  (void)ready;
  terminal.clear();
  calc::evaltab_reset();

  const std::string file = scratch_file("var");
  if (!write_file(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  calc::evalload(file, static_cast<int>(file.size()));
  check_table();
  if (!all_finite()) return 0;

  const calc::EvalTab loaded = calc::evaltab;
  for (int form : {0, 1}) {
    const std::string saved = scratch_file(form == 0 ? "plain" : "replay");
    calc::evaltab = loaded;
    terminal.clear();
    std::remove(saved.c_str());  // an empty table writes no record and would leave an old file as it was
    calc::evalsave(saved, form, static_cast<int>(saved.size()));
    if (!terminal.empty()) std::abort();  // no message: the save succeeded
    calc::evaltab_reset();
    calc::evalload(saved, static_cast<int>(saved.size()));
    if (!terminal.empty()) std::abort();  // every saved line reads back
    // Reloading defines E and PI first, as the original load did at its first evaluation.
    if (!same_table(calc::evaltab, loaded)) std::abort();
  }
  return 0;
}
