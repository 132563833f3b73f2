// By-reference wrappers of the run-file access API and their three exported names.
#include "pik/fpik_friendly.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "pik/pik_friendly.h"
#include "pik/pik_pack.h"

namespace zeltra::pik {
namespace {

// A text going in: none, the caller's area itself, or a trimmed copy.
class TextIn {
 public:
  // Leaves `get()` with one of three results: null for no text, the caller's own area, or `copy_`.
  // The wrappers build a TextIn inside the argument list of a PIK_ call; such a temporary lives
  // until that whole expression ends, so the pointer holds for the duration of the call and no
  // longer.
  TextIn(const char* area, const int* len) {
    // A null length counts as 0, and 0 is not refused below: with a non-null area it ends as an
    // empty string, which differs from the null that means no text.
    const int n = len ? *len : 0;
    // Negative lengths must stop here, because the casts to size_t further down would turn -1 into
    // a huge count.
    if (!area || n < 0) return;
    // The test on n keeps the four reads inside the area. A shorter area of zeros, say n = 3, is
    // therefore not "no text": it falls to the next test and gives an empty string.
    if (n >= 4 && area[0] == 0 && area[1] == 0 && area[2] == 0 && area[3] == 0) return;
    // A zero byte within the length means the area is already a C string, so it is passed on
    // without a copy. Blanks before the zero are kept; only the copied form below is trimmed.
    if (std::memchr(area, 0, static_cast<std::size_t>(n))) {
      text_ = area;
      return;
    }
    // No zero byte was found in the n characters, so the area cannot serve as a C string; the copy
    // supplies the terminator and leaves the caller's bytes untouched.
    copy_.assign(area, static_cast<std::size_t>(n));
    const std::size_t last = copy_.find_last_not_of(' ');
    // With "RUN 7" and three blanks (n = 8), `last` is 4 and erasing from 5 leaves "RUN 7". An
    // area of blanks alone, or of length 0, has no last character and becomes "". Tabs are not
    // trimmed.
    copy_.erase(last == std::string::npos ? 0 : last + 1);
    // Taken after the last change to `copy_`, since changing a string can invalidate an earlier
    // c_str().
    text_ = copy_.c_str();
  }
  const char* get() const { return text_; }

 private:
  const char* text_ = nullptr;
  // `text_` may point into this string, so a TextIn must be used where it was built: a
  // member-by-member copy would still point into the first object's string.
  std::string copy_;
};

// A text coming out: blanks from the first zero byte to the end of the area.
int blank_pad(int result, char* area, const int* len) {
  // The PIK_ call is the argument for `result`, so it has finished before this runs. Padding does
  // not depend on that result: after a failed get, an area holding a zero byte is blanked from
  // there too. A null area, a null length or a length below 1 leaves everything untouched.
  if (area && len && *len > 0) {
    const auto n = static_cast<std::size_t>(*len);
    // The search stops at n, so an area with no zero byte is left exactly as it is.
    const void* z = std::memchr(area, 0, n);
    if (z) {
      const auto from = static_cast<std::size_t>(static_cast<const char*>(z) - area);
      // The zero byte itself is overwritten as well, along with whatever followed it: in an 8-byte
      // area holding "ABC" and a zero, `from` is 3 and five blanks are written. The caller gets no
      // terminator.
      std::memset(area + from, ' ', n - from);
    }
  }
  return result;
}

// A null address is read as 0 and passed on like any other value, so the wrappers never
// dereference a missing handle, index or length themselves.
int val(const int* p) { return p ? *p : 0; }
// FPIK_DEFINE_K_SET writes the same `val(value)` for both value types; the pointer type selects
// this overload for real fields, so their fractions are not cut to int.
double val(const double* p) { return p ? *p : 0.0; }

}  // namespace
}  // namespace zeltra::pik

using namespace zeltra::pik;

// Defines a wrapper and its two other names (the same code, exported as aliases).
#define FPIK_DEFINE(name, params, body)                              \
  extern "C" int name params { body }                                \
  extern "C" int name##_ params __attribute__((alias(#name)));       \
  extern "C" int name##__ params __attribute__((alias(#name)));

// ===== Opening and closing ===================================================================

FPIK_DEFINE(fpik_openread, (const char* name, const int* name_len, int* formatID),
            return PIK_openRead(TextIn(name, name_len).get(), formatID);)
FPIK_DEFINE(fpik_closeread, (const int* h), return PIK_closeRead(val(h));)
FPIK_DEFINE(fpik_getfilecomplete, (const int* h, int* complete),
            return PIK_getFileComplete(val(h), complete);)
FPIK_DEFINE(fpik_getbytesafterend, (const int* h, int* bytes), {
  std::int64_t n = 0;
  if (!bytes || PIK_getBytesAfterEnd(val(h), &n) != 1) return 0;
  *bytes = static_cast<int>(std::min<std::int64_t>(n, INT_MAX));
  return 1;
})
FPIK_DEFINE(fpik_openwrite, (const char* name, const int* name_len, const int* formatID),
            return PIK_openWrite(TextIn(name, name_len).get(), val(formatID));)
FPIK_DEFINE(fpik_closewrite, (const int* h), return PIK_closeWrite(val(h));)

// ===== Run description =======================================================================

FPIK_DEFINE(fpik_getrundesc, (const int* h, int* kind), return PIK_getRunDesc(val(h), kind);)
FPIK_DEFINE(fpik_setrundesc, (const int* h, const int* kind),
            return PIK_setRunDesc(val(h), val(kind));)

#define FPIK_DEFINE_INT(Name, lower, field)                                                  \
  FPIK_DEFINE(fpik_get##lower, (const int* h, int* value), return PIK_get##Name(val(h), value);) \
  FPIK_DEFINE(fpik_set##lower, (const int* h, const int* value),                              \
              return PIK_set##Name(val(h), val(value));)
#define FPIK_DEFINE_TEXT(Name, lower, field)                                          \
  FPIK_DEFINE(fpik_get##lower, (const int* h, char* area, const int* len),            \
              return blank_pad(PIK_get##Name(val(h), area, val(len)), area, len);)    \
  FPIK_DEFINE(fpik_set##lower, (const int* h, const char* text, const int* len),      \
              return PIK_set##Name(val(h), TextIn(text, len).get());)
PIK_RUN_INT_FIELDS(FPIK_DEFINE_INT)
FPIK_RUN_TEXT_FIELDS(FPIK_DEFINE_TEXT)

// ===== Item k ================================================================================

#define FPIK_DEFINE_K_GET(Name, lower, V)                                              \
  FPIK_DEFINE(fpik_get##lower, (const int* h, const int* k, V* value),                 \
              return PIK_get##Name(val(h), val(k), value);)
#define FPIK_DEFINE_K_SET(Name, lower, V)                                              \
  FPIK_DEFINE(fpik_set##lower, (const int* h, const int* k, const V* value),           \
              return PIK_set##Name(val(h), val(k), val(value));)
#define FPIK_DEFINE_K_INT(Name, lower, field) \
  FPIK_DEFINE_K_GET(Name, lower, int) FPIK_DEFINE_K_SET(Name, lower, int)
#define FPIK_DEFINE_K_REAL(Name, lower, field) \
  FPIK_DEFINE_K_GET(Name, lower, double) FPIK_DEFINE_K_SET(Name, lower, double)
#define FPIK_DEFINE_K_TEXT(Name, lower, field)                                              \
  FPIK_DEFINE(fpik_get##lower, (const int* h, const int* k, char* area, const int* len),    \
              return blank_pad(PIK_get##Name(val(h), val(k), area, val(len)), area, len);) \
  FPIK_DEFINE(fpik_set##lower, (const int* h, const int* k, const char* text, const int* len), \
              return PIK_set##Name(val(h), val(k), TextIn(text, len).get());)

PIK_HIST_INT_FIELDS(FPIK_DEFINE_K_INT)
PIK_INDVAR_REAL_FIELDS(FPIK_DEFINE_K_REAL)
FPIK_K_TEXT_FIELDS(FPIK_DEFINE_K_TEXT)
PIK_ARRAY_INT_SET_FIELDS(FPIK_DEFINE_K_INT)
FPIK_DEFINE_K_GET(IndVarHasTime, indvarhastime, int)
PIK_COMMENT_INT_FIELDS(FPIK_DEFINE_K_INT)

// ===== Groups ================================================================================

#define FPIK_DEFINE_GROUP(Name, lower)                                                   \
  FPIK_DEFINE(fpik_get##lower, (const int* h, int* groupType, int* count),               \
              return PIK_get##Name(val(h), groupType, count);)                           \
  FPIK_DEFINE(fpik_set##lower, (const int* h, const int* groupType, const int* n),       \
              return PIK_set##Name(val(h), val(groupType), val(n));)
FPIK_DEFINE_GROUP(Hists, hists)
FPIK_DEFINE_GROUP(Scalers, scalers)
FPIK_DEFINE_GROUP(IndVars, indvars)
FPIK_DEFINE_GROUP(Comments, comments)

// ===== Data areas ============================================================================

#define FPIK_DEFINE_AREA(Name, lower)                                                    \
  FPIK_DEFINE(fpik_get##lower, (const int* h, const int* k, void* area),                 \
              return PIK_get##Name(val(h), val(k), area);)                               \
  FPIK_DEFINE(fpik_set##lower, (const int* h, const int* k, const void* area),           \
              return PIK_set##Name(val(h), val(k), area);)
FPIK_DEFINE_AREA(HistData, histdata)
FPIK_DEFINE_AREA(HistTimeData, histtimedata)
FPIK_DEFINE_AREA(IndVarData, indvardata)
FPIK_DEFINE_AREA(IndVarTimeData, indvartimedata)
FPIK_DEFINE_K_REAL(HistSecondsPerBin, histsecondsperbin, -)
FPIK_DEFINE(fpik_gethistbinsstored, (const int* h, const int* k, int* bins),
            return PIK_getHistBinsStored(val(h), val(k), bins);)

FPIK_DEFINE(fpik_getscalercounts, (const int* h, const int* k, int counts[2]),
            return PIK_getScalerCounts(val(h), val(k), counts);)
FPIK_DEFINE(fpik_setscalercounts, (const int* h, const int* k, const int counts[2]),
            return PIK_setScalerCounts(val(h), val(k), counts);)

// ===== Packing ===============================================================================

FPIK_DEFINE(fpik_pack,
            (const int* n, const int* in_width, const void* in, const int* out_width, void* out),
            return PIK_pack(val(n), val(in_width), in, val(out_width), out);)
FPIK_DEFINE(fpik_unpack,
            (const int* n, const int* in_width, const void* in, const int* out_width, void* out,
             const int* in_bytes),
            return PIK_unpack(val(n), val(in_width), in, val(out_width), out,
                              val(in_bytes) > 0 ? static_cast<std::size_t>(val(in_bytes)) : 0);)
