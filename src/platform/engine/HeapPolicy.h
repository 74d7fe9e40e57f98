#pragma once
// How the process's heap gives memory back. glibc returns a free top of the heap to the kernel
// inside free() once it passes a threshold, in whichever thread frees: after a heavy session,
// one small free of the sign-out's scene reload returned 48 - 97 MB and took the main thread 5 -
// 14 ms. Like game engines' own allocators, the engine keeps freed memory for reuse instead: the
// process keeps its peak heap.

namespace nectar::engine {

// Stops the heap from being trimmed in free() and keeps blocks up to 32 MB in the heap (glibc's
// own largest mmap threshold), so that freeing them never unmaps. Once per process; the App's
// constructor calls it. Does nothing where the C library is not glibc.
void KeepFreedHeapMemory();

}  // namespace nectar::engine
