#include "os/Memory.h"

#include <windows.h>

namespace os {

void ReturnFreeMemory() { ::HeapCompact(::GetProcessHeap(), 0); }

}  // namespace os
