#include "os/Memory.h"

#include <windows.h>

namespace os {

void ReturnFreeMemory() { ::HeapCompact(::GetProcessHeap(), 0); }

// Every thread already allocates from the process heap.
void UseOneHeap() {}

}  // namespace os
