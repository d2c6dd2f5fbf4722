#include "os/Memory.h"

#include <malloc.h>

namespace os {

// glibc keeps freed memory at the top of its heaps until asked.
void ReturnFreeMemory() { ::malloc_trim(0); }

}  // namespace os
