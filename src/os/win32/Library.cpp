#include "os/Library.h"

#include <windows.h>

#include "os/win32/Wide.h"

namespace os {

Library::Library(const char* name) : handle_(::LoadLibraryW(Wide(name).c_str())) {}

Library::AnyFunction Library::Symbol(const char* name) const {
  // Through AnyFunction: GetProcAddress gives every function one type.
  return handle_ ? reinterpret_cast<AnyFunction>(::GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

}  // namespace os
