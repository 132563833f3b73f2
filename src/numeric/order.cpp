#include "numeric/order.h"

#include <algorithm>
#include <string>

#include "ask_lib/eval.h"
#include "ask_lib/record.h"
#include "ask_lib/text.h"

namespace zeltra::numeric {

namespace detail {

void order_core(int isign, int nsets, int n, float set[], std::uint32_t* seta,
                std::uint32_t* setb, std::uint32_t* setc) {
  if (n < 2) return;
  const int lists = std::clamp(nsets, 1, 4);
  std::uint32_t* companions[3] = {lists >= 2 ? seta : nullptr, lists >= 3 ? setb : nullptr,
                                  lists >= 4 ? setc : nullptr};
  const bool ascending = isign > 0;
  // Whether an earlier key must come after `key`; ascending, a NaN on either side counts.
  auto comes_after = [ascending](float earlier, float key) {
    return ascending ? !(earlier <= key) : earlier < key;
  };
  for (int m = 1; m < n; ++m) {
    const float key = set[m];
    int i = 0;
    while (i < m && !comes_after(set[i], key)) ++i;
    if (i == m) continue;
    std::copy_backward(set + i, set + m, set + m + 1);
    set[i] = key;
    for (std::uint32_t* list : companions) {
      if (list == nullptr) continue;
      const std::uint32_t saved = list[m];
      std::copy_backward(list + i, list + m, list + m + 1);
      list[i] = saved;
    }
  }
}

}  // namespace detail

bool load_value(std::string_view name, const double& value) {
  // "name=value": a single "=" is the evaluator's assignment ("==" would be its comparison,
  // which defines nothing).
  std::string field = ask::fmt_record(R"("=", G16.9)", value);
  if (!field.empty() && field.back() == '\n') field.pop_back();
  Text<20> dum(field);
  std::size_t len = name.size();
  while (len > 0 && (name[len - 1] == ' ' || name[len - 1] == '\0')) --len;
  Text<100> expr(std::string(name.substr(0, len)) + std::string(dum.view()));
  double result = value;
  return ask::loc_eval(expr, result, static_cast<int>(expr.length));
}

}  // namespace zeltra::numeric
