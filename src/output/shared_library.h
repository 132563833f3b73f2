// Shared libraries opened when they are first needed, not when the program starts.
//
// The plot library and the NeXus library each bring some forty shared libraries with them;
// linked to the program, the dynamic loader mapped and relocated them all at every start. Their
// one caller each (plot/pgcalls.cpp, runfiles/nexus.cpp) opens them by soname at first use
// and keeps a table of the functions it calls, typed from the library's own header. A library
// once opened stays open until the program ends. Owns nothing.
#pragma once

#include <string>

namespace zeltra {

// Opens the library the dynamic loader knows as `soname`; nullptr when it does not load, and
// then `error` says why (the loader's own words: the file missing, a symbol missing in it).
void* open_shared_library(const std::string& soname, std::string& error);

// The symbol `name` of an open `library`; nullptr when it has none, and then `error` says so
// (it is left alone when it already holds an error).
void* shared_library_symbol(void* library, const std::string& soname, const char* name,
                            std::string& error);
// Sets `function` (a pointer of the function's own type) to the function `name`; false when the
// library has none.
template <class Function>
bool find_library_function(void* library, const std::string& soname, const char* name,
                           Function& function, std::string& error) {
  function = reinterpret_cast<Function>(shared_library_symbol(library, soname, name, error));
  return function != nullptr;
}

}  // namespace zeltra
