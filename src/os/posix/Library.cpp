#include "os/Library.h"

#include <dlfcn.h>

namespace os {

Library::Library(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

Library::AnyFunction Library::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<AnyFunction>(::dlsym(handle_, name)) : nullptr;
}

}  // namespace os
