#pragma once

namespace os {

// Hands the memory the allocator holds free back to the system, so that what
// large pictures took no longer counts against the process.
void ReturnFreeMemory();

// Has every thread take its memory from one heap, so that ReturnFreeMemory
// can give all of it back. Called once, before threads start.
void UseOneHeap();

}  // namespace os
