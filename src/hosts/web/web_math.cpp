// The one mathematical function the module takes from libc that -sJS_MATH leaves there: the
// compiler turns pow(2, x) into exp2(x), and libc's exp2 brings a 2 KB table with it. The
// browser's Math.pow does it instead, as it does pow, exp and sin (cmake/web-flags.cmake).
#include <emscripten.h>

// clang-format off
EM_JS(double, jsPow2, (double x), { return Math.pow(2, x); });
// clang-format on

extern "C" double exp2(double x) {
  return jsPow2(x);
}
