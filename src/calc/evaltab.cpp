#include "calc/evaltab.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "output/conversions.h"
#include "calc/eval.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::calc {

EvalTab evaltab = {};

namespace {

bool constants_defined = false;

// Names as stored: upper-cased (letters a to z only) and cut to 32 characters.
Text<kEvalNameLength> stored_name(std::string_view name, int length) {
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(std::max(length, 0)));
  Text<kEvalNameLength> field(name.substr(0, n));
  output::str_upper(field);
  return field;
}

int find(const Text<kEvalNameLength>& name) {
  for (int i = 0; i < evaltab.count; ++i) {
    if (evaltab.names[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

std::string_view file_name_of(std::string_view name, int length) {
  return trim_right(
      name.substr(0, std::min(name.size(), static_cast<std::size_t>(std::max(length, 0)))));
}

// Variable files go on the lowest unit of 1 ... 19 with no file on it; 0 when there is none.
int free_unit() {
  return output::unit_first_free(kEvalFirstFileUnit, kEvalLastFileUnit);
}

// G25.17 writes an exponent beyond 99 without its letter ("0.10000000000000000-299"), which
// reads back as a subtraction. Such values are saved with a three-digit exponent field instead.
bool three_digit_exponent(double value) {
  const std::string g = output::fmt_record("G25.17", value);
  const std::size_t first = g.find_first_not_of(' ');
  if (first == std::string::npos || g.find('E') != std::string::npos) return false;
  return g.find_first_of("+-", first + 1) != std::string::npos;
}

void file_error(int unit, std::string_view file) {
  output::unit_close(unit);
  output::write_free(output::kUnitStdout, "Error in variable definition file ", file);
}

// Evaluates the items of a line that starts with a quote, as the free-form read takes them:
// quoted texts (a doubled quote stands for one) or words up to a blank, comma or slash; a slash
// outside quotes ends the line. False at the first item that does not evaluate.
bool evaluate_items(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    if (c == '/') return true;
    std::string item;
    if (c == '\'' || c == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == c) {
          if (i + 1 < line.size() && line[i + 1] == c) {
            item.push_back(c);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(line[i++]);
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != ',' && line[i] != '/') {
        item.push_back(line[i++]);
      }
    }
    double value = 0.0;
    if (!eval(item, value)) return false;
  }
  return true;
}

// One line of a variable file: "X=2.5", "'Y = 3*X'", or a line written by evalsave
// ("NAME    =  value" or "\= NAME    =  value"). Blank lines are passed over.
bool evaluate_line(std::string_view line) {
  line = trim_left(line);
  if (line.empty()) return true;
  if (line.starts_with("\\=")) line.remove_prefix(2);
  if (line.starts_with("'") || line.starts_with("\"")) return evaluate_items(line);
  double value = 0.0;
  return eval(line, value);
}

}  // namespace

void evalinit() {
  if (constants_defined) return;
  constants_defined = true;
  evaldefine("E", std::exp(1.0), 1);
  evaldefine("PI", 4.0 * std::atan(1.0), 2);
}

bool evaldefine(std::string_view name, double value, int length) {
  const Text<kEvalNameLength> key = stored_name(name, length);
  const int i = find(key);
  if (i >= 0) {
    evaltab.values[static_cast<std::size_t>(i)] = value;
    return true;
  }
  if (evaltab.count >= kEvalMaxVariables) return false;
  const auto slot = static_cast<std::size_t>(evaltab.count);
  evaltab.names[slot] = key;
  evaltab.values[slot] = value;
  ++evaltab.count;
  return true;
}

bool evallookup(std::string_view name, double& value, int length) {
  const int i = find(stored_name(name, length));
  if (i < 0) return false;
  value = evaltab.values[static_cast<std::size_t>(i)];
  return true;
}

bool evalclear(std::string_view name, int length) {
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(std::max(length, 0)));
  const Text<kEvalNameLength> key(name.substr(0, n));
  int kept = 0;
  for (int i = 0; i < evaltab.count; ++i) {
    const auto from = static_cast<std::size_t>(i);
    if (evaltab.names[from] == key) continue;
    const auto to = static_cast<std::size_t>(kept++);
    evaltab.names[to] = evaltab.names[from];
    evaltab.values[to] = evaltab.values[from];
  }
  const bool removed = kept < evaltab.count;
  for (int i = kept; i < evaltab.count; ++i) {
    evaltab.names[static_cast<std::size_t>(i)].clear();
    evaltab.values[static_cast<std::size_t>(i)] = 0.0;
  }
  evaltab.count = kept;
  return removed;
}

bool load_sym(std::string_view name, float value, int length) {
  return evaldefine(name, static_cast<double>(value), length);
}

bool load_value(std::string_view name, double value) {
  std::size_t len = name.size();
  while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0')) --len;
  return evaldefine(name, value, static_cast<int>(len));
}

void evaldump() {
  for (int i = 0; i < evaltab.count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    output::write_record(output::kUnitStdout, R"(1X, A32, "=", G25.17)", evaltab.names[k],
                         evaltab.values[k]);
  }
}

void evalsave(std::string_view file_name, int form, int length) {
  const std::string_view file = file_name_of(file_name, length);
  const int unit = free_unit();
  if (unit == 0) {
    output::write_free(output::kUnitStdout, "No available handles --- can't save variables");
    return;
  }
  if (!output::unit_open(unit, file, "UNKNOWN")) {
    file_error(unit, file);
    return;
  }
  // A record that cannot be written (a full disk, say) is reported like a file that cannot be
  // opened; the rest of the table is not written.
  bool ok = true;
  for (int i = 0; i < evaltab.count && ok; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double value = evaltab.values[k];
    std::string record;
    if (form == 0) {
      record = output::fmt_record(
          three_digit_exponent(value) ? R"(A32, "=", E25.17E3)" : R"(A32, "=", G25.17)",
          evaltab.names[k], value);
    } else {
      record = output::fmt_record(three_digit_exponent(value) ? R"("\= ", A32, "=", E25.17E3)"
                                                              : R"("\= ", A32, "=", G25.17)",
                                  evaltab.names[k], value);
    }
    if (!record.empty() && record.back() == '\n') record.pop_back();
    ok = output::unit_try_write(unit, record);
  }
  if (!output::unit_try_close(unit) || !ok)
    output::write_free(output::kUnitStdout, "Error in variable definition file ", file);
}

void evalload(std::string_view file_name, int length) {
  const std::string_view file = file_name_of(file_name, length);
  const int unit = free_unit();
  if (unit == 0) {
    output::write_free(output::kUnitStdout, "No available handles --- can't load variables");
    return;
  }
  if (!output::unit_open(unit, file, "OLD")) {
    file_error(unit, file);
    return;
  }
  std::string line;
  for (;;) {
    const output::ReadStatus status = output::unit_read(unit, line);
    if (status == output::ReadStatus::end_of_file) break;
    if (status != output::ReadStatus::ok || !evaluate_line(line)) {
      file_error(unit, file);
      return;
    }
  }
  output::unit_close(unit);
}

void evaltables() {}

void evaltab_reset() {
  evaltab = EvalTab{};
  constants_defined = false;
}

}  // namespace zeltra::calc
