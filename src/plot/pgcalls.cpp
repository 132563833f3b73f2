// The PGPLOT adapter over giza (see pgcalls.h for what is mended and why).
#include "plot/pgcalls.h"

#include <cpgplot.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>

#include "dialogue/input.h"
#include "output/record.h"
#include "output/shared_library.h"
#include "output/units.h"

namespace zeltra::plot::pg {
namespace {

// ---- The library, loaded when a picture first needs it ---------------------------------------
//
// giza brings cairo, X11, fontconfig and some forty other shared libraries with it. Linked to
// the program they were mapped and relocated at every start, most of a short session's start-up
// time, in sessions that draw nothing. So the library is opened by the name the dynamic loader
// knows it by (its soname, found when the program was built) when the first device is opened,
// and its functions are looked up once, with the types of cpgplot.h's own declarations.

#define ZELTRA_CPG_FUNCTIONS(X)                                                                 \
  X(cpgopen) X(cpgask) X(cpgclos) X(cpgldev) X(cpgqvsz) X(cpgvsiz) X(cpgbbuf) X(cpgebuf)       \
  X(cpgqcs) X(cpglen) X(cpgqvp) X(cpgscf) X(cpgrnge) X(cpgswin) X(cpgsch) X(cpgbox) X(cpgsls) \
  X(cpgsci) X(cpgmtxt) X(cpgline) X(cpgpt1) X(cpgsfs) X(cpgpoly) X(cpgptxt) X(cpgqinf)         \
  X(cpgupdt) X(cpgcurs)

struct Giza {
#define ZELTRA_CPG_POINTER(name) decltype(&::name) name = nullptr;
  ZELTRA_CPG_FUNCTIONS(ZELTRA_CPG_POINTER)
#undef ZELTRA_CPG_POINTER
};

std::string library_name = ZELTRA_CPGPLOT_SONAME;
Giza giza_calls;
bool giza_loaded = false;

// The calls, or nullptr when the library does not load (with `say`, the terminal is told why:
// whatever asked for the device then sees it fail, and the session goes on).
const Giza* giza(bool say) {
  if (giza_loaded) return &giza_calls;
  std::string error;
  void* lib = open_shared_library(library_name, error);
  Giza calls;
  bool found = lib != nullptr;
#define ZELTRA_CPG_LOOKUP(name) \
  found = found && find_library_function(lib, library_name, #name, calls.name, error);
  ZELTRA_CPG_FUNCTIONS(ZELTRA_CPG_LOOKUP)
#undef ZELTRA_CPG_LOOKUP
  if (!found) {
    if (say)
      output::write_record(output::kUnitStdout, R"(" Plots cannot be drawn: ", A)", error);
    return nullptr;
  }
  giza_calls = calls;
  giza_loaded = true;
  return &giza_calls;
}

// A call into the library once it is loaded. Every call but pgopen and pgldev follows a device
// that opened, so the library is there; without it they do nothing (results stay as they were).
template <auto Function, class... Args>
auto call(Args... args) {
  using Result = decltype((giza_calls.*Function)(args...));
  if (!giza_loaded) return Result();
  return (giza_calls.*Function)(args...);
}

std::vector<std::string>* trace_sink = nullptr;

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

template <class... T>
void record(const char* name, const T&... args) {
  if (!trace_sink) return;
  std::string line = name;
  line += '(';
  bool first = true;
  auto add = [&](const auto& a) {
    if (!first) line += ',';
    first = false;
    if constexpr (std::is_convertible_v<decltype(a), std::string_view>) {
      line += '"';
      line += std::string_view(a);
      line += '"';
    } else {
      line += num(static_cast<double>(a));
    }
  };
  (add(args), ...);
  (void)add;
  line += ')';
  trace_sink->push_back(std::move(line));
}

// ---- The pending polyline ---------------------------------------------------------------------

std::vector<float> line_x, line_y;  // points of the polyline not yet drawn
float pen_x = 0.0f, pen_y = 0.0f;   // where pgdraw continues from

void flush_line() {
  if (line_x.size() >= 2) {
    call<&Giza::cpgline>(static_cast<int>(line_x.size()), line_x.data(), line_y.data());
  }
  line_x.clear();
  line_y.clear();
}

// A C string for giza from a text of the program, which need not end in NUL. The program's
// texts are Latin-1 (the micro sign of "[\xb5s]", the plus/minus sign). giza takes texts byte
// by byte and hands them to cairo, which stops drawing the whole picture at a byte sequence that
// is not UTF-8 (a Latin-1 byte or a split UTF-8 character alike). So the two signs become
// PGPLOT escapes, which giza knows, and other bytes above 127 a question mark. A text that
// came in as UTF-8 (a run title written elsewhere) is taken back to Latin-1 first.
std::string c_text(std::string_view text) {
  const std::string s = output::decode_text(text);
  std::string t;
  t.reserve(s.size() + 8);
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0xB5) {
      t += "\\gm";
    } else if (u == 0xB1) {
      t += "\\(2233)";
    } else if (u >= 0x80) {
      t += '?';
    } else if (u < 0x20) {
      t += ' ';
    } else {
      t += c;
    }
  }
  return t;
}

}  // namespace

void trace(std::vector<std::string>* sink) { trace_sink = sink; }

void use_library(std::string_view soname) {
  library_name = soname.empty() ? std::string(ZELTRA_CPGPLOT_SONAME) : std::string(soname);
  giza_loaded = false;
}

int open(std::string_view device) {
  record("pgopen", device);
  line_x.clear();
  line_y.clear();
  const std::string d(device);
  if (giza(true) == nullptr) return 0;
  const int id = call<&Giza::cpgopen>(d.c_str());
  // On a screen device giza asks " Press RETURN for next page: " when the picture is closed
  // and reads the answer from standard input itself, which keeps the window up until the user
  // has looked at it. In batch mode that would swallow the next line of the session's input.
  if (id > 0 && dialogue::loc_batch()) call<&Giza::cpgask>(0);
  return id;
}

void close() {
  record("pgclos");
  flush_line();
  call<&Giza::cpgclos>();
}

void list_devices() {
  record("pgldev");
  // giza writes the list on standard output itself: what unit 6 holds must come first.
  output::unit_flush(output::kUnitStdout);
  if (giza(true) == nullptr) return;
  call<&Giza::cpgldev>();
  std::fflush(stdout);
}

void qvsz_inches(float& x1, float& x2, float& y1, float& y2) {
  call<&Giza::cpgqvsz>(1, &x1, &x2, &y1, &y2);
  record("pgqvsz", 1, x1, x2, y1, y2);
}

void vsiz(float xleft, float xright, float ybot, float ytop) {
  record("pgvsiz", xleft, xright, ybot, ytop);
  flush_line();
  call<&Giza::cpgvsiz>(xleft, xright, ybot, ytop);
}

void bbuf() {
  record("pgbbuf");
  call<&Giza::cpgbbuf>();
}

void ebuf() {
  record("pgebuf");
  flush_line();
  call<&Giza::cpgebuf>();
}

float character_height_inches() {
  float xch = 0.0f, ych = 0.0f;
  call<&Giza::cpgqcs>(0, &xch, &ych);  // normalised device coordinates: a fraction of the view surface
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  call<&Giza::cpgqvsz>(1, &x1, &x2, &y1, &y2);
  const float h = ych * (y2 - y1);
  record("pgqcs", 1, h);
  return h;
}

float text_width(std::string_view text) {
  // In normalised device coordinates, which giza measures right, as a fraction of the viewport.
  float xl = 0.0f, yl = 0.0f;
  const std::string t = c_text(text);
  call<&Giza::cpglen>(0, t.c_str(), &xl, &yl);
  float vx1 = 0.0f, vx2 = 0.0f, vy1 = 0.0f, vy2 = 0.0f;
  call<&Giza::cpgqvp>(0, &vx1, &vx2, &vy1, &vy2);
  const float w = vx2 > vx1 ? xl / (vx2 - vx1) : 0.0f;
  record("pglen", 5, text, w);
  return w;
}

void scf(int font) {
  record("pgscf", font);
  flush_line();
  call<&Giza::cpgscf>(font);
}

void rnge(float x1, float x2, float& lo, float& hi) {
  call<&Giza::cpgrnge>(x1, x2, &lo, &hi);
  record("pgrnge", x1, x2, lo, hi);
}

void swin(float x1, float x2, float y1, float y2) {
  record("pgswin", x1, x2, y1, y2);
  flush_line();
  call<&Giza::cpgswin>(x1, x2, y1, y2);
}

void sch(float size) {
  record("pgsch", size);
  flush_line();
  call<&Giza::cpgsch>(size);
}

void box(const char* xopt, float xtick, int nxsub, const char* yopt, float ytick, int nysub) {
  record("pgbox", xopt, xtick, nxsub, yopt, ytick, nysub);
  flush_line();
  call<&Giza::cpgbox>(xopt, xtick, nxsub, yopt, ytick, nysub);
}

void sls(int style) {
  record("pgsls", style);
  flush_line();
  call<&Giza::cpgsls>(style);
}

void sci(int index) {
  record("pgsci", index);
  flush_line();
  call<&Giza::cpgsci>(index);
}

void mtxt(const char* side, float disp, float coord, float fjust, std::string_view text) {
  record("pgmtxt", side, disp, coord, fjust, text);
  flush_line();
  const std::string t = c_text(text);
  call<&Giza::cpgmtxt>(side, disp, coord, fjust, t.c_str());
}

void move(float x, float y) {
  record("pgmove", x, y);
  flush_line();
  pen_x = x;
  pen_y = y;
  line_x.push_back(x);
  line_y.push_back(y);
}

void draw(float x, float y) {
  record("pgdraw", x, y);
  if (line_x.empty()) {
    line_x.push_back(pen_x);
    line_y.push_back(pen_y);
  }
  line_x.push_back(x);
  line_y.push_back(y);
  pen_x = x;
  pen_y = y;
}

void pt1(float x, float y, int symbol) {
  record("pgpt1", x, y, symbol);
  flush_line();
  call<&Giza::cpgpt1>(x, y, symbol);
}

void sfs(int style) {
  record("pgsfs", style);
  flush_line();
  call<&Giza::cpgsfs>(style);
}

void poly(int n, const float* x, const float* y) {
  record("pgpoly", n);
  flush_line();
  call<&Giza::cpgpoly>(n, x, y);
}

void ptxt(float x, float y, float angle, float fjust, std::string_view text) {
  record("pgptxt", x, y, angle, fjust, text);
  flush_line();
  const std::string t = c_text(text);
  call<&Giza::cpgptxt>(x, y, angle, fjust, t.c_str());
}

bool has_cursor() {
  char value[16] = {};
  int length = static_cast<int>(sizeof value) - 1;
  call<&Giza::cpgqinf>("CURSOR", value, &length);
  return length >= 3 && value[0] == 'Y' && value[1] == 'E' && value[2] == 'S';
}

bool curs(float& x, float& y, char& ch) {
  flush_line();
  call<&Giza::cpgupdt>();  // the user must see the picture before placing anything on it
  const int r = call<&Giza::cpgcurs>(&x, &y, &ch);
  record("pgcurs", x, y);
  return r == 1 && std::isfinite(x) && std::isfinite(y);
}

}  // namespace zeltra::plot::pg

#if defined(__SANITIZE_ADDRESS__)
// The font cache that giza's text drawing sets up (fontconfig, through cairo) lives until the
// process ends and is never freed; LeakSanitizer would report it at every exit after a
// picture with text. It is not ours to free. The NeXus library's HDF4 layer does not free
// the group listing it makes to find a path (a few bytes per file read); the program's one
// list of suppressions stands here for both.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libNeXus.so\n";
}
#endif
