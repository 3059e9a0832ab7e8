// Opening a shared library at run time and resolving its functions by name (dlopen and dlsym),
// for the libraries that only some pictures need. Not part of the Windows build.
#pragma once

#include <dlfcn.h>

#include <string>

namespace brindle::images {

// The library with that ABI name (as the loader would look it up), or null when it cannot be
// opened. Never closed: its functions stay valid for the rest of the run.
inline void* OpenSharedLibrary(const std::string& soname) {
  return dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Sets *f to the library's function of that name; false when there is none.
template <typename F>
bool Resolve(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

}  // namespace brindle::images
