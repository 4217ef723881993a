#include "base/allocator.h"

#include <malloc.h>

namespace lumora {

void tune_allocator() {
  // Setting these also stops glibc from moving the thresholds on its own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void release_free_memory() { malloc_trim(0); }

}  // namespace lumora
