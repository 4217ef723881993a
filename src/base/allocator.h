#pragma once
// Large answers (lists of thousands of rows, files read for the page) are
// built in fresh buffers of megabytes. With the allocator's defaults each one
// is a new mapping, faulted in page by page and unmapped again, which costs
// more than writing the text; and what it keeps after a burst of huge
// answers it rarely gives back.

#include <cstddef>

namespace lumora {

// Serves buffers up to 32 MiB from the heap and keeps up to 64 MiB of freed
// memory for the next one. Call once at start.
void tune_allocator();

// Answers at least this large are followed by release_free_memory().
inline constexpr std::size_t kLargeAnswer = 16u << 20;

// Hands the allocator's free memory back to the system. Safe to call from any
// thread; costs a walk of the heap, so call it after large answers only.
void release_free_memory();

}  // namespace lumora
