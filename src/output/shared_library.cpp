// Shared libraries opened at first use.
#include "output/shared_library.h"

#include <dlfcn.h>

namespace zeltra {

void* open_shared_library(const std::string& soname, std::string& error) {
  // Every symbol is bound now, so that a library that lacks one is refused here and not at a
  // call in the middle of a picture; local, so that its symbols meet nothing of the program's.
  void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : soname + ": does not load";
  }
  return library;
}

void* shared_library_symbol(void* library, const std::string& soname, const char* name,
                            std::string& error) {
  void* symbol = library != nullptr ? ::dlsym(library, name) : nullptr;
  if (symbol == nullptr && error.empty()) error = soname + ": has no function " + name;
  return symbol;
}

}  // namespace zeltra
