#include "os/Memory.h"

#include <malloc.h>

namespace os {

// glibc keeps freed memory at the top of its heaps until asked.
void ReturnFreeMemory() { ::malloc_trim(0); }

// glibc gives threads heaps of their own, whose free tops malloc_trim leaves
// in place; the encoder's threads allocate a few large blocks a capture, so
// sharing one heap costs them nothing.
void UseOneHeap() { ::mallopt(M_ARENA_MAX, 1); }

}  // namespace os
