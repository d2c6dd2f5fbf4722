#pragma once

namespace os {

// Hands the memory the allocator holds free back to the system, so that what
// large pictures took no longer counts against the process.
void ReturnFreeMemory();

}  // namespace os
