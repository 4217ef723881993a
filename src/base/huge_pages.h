#pragma once
// Bulk byte transfers fill fresh buffers of tens of megabytes; faulting them
// in 4 KiB at a time costs more than the encoding itself (about 300 ms per
// 100 MB on a virtual machine). Asking for transparent huge pages before the
// first write cuts that to a few milliseconds.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace lumora {

// Advises huge pages for the whole 2 MiB blocks inside [data, data + size).
// A hint only: ignored where the kernel does not offer them.
inline void advise_huge_pages(const void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Reserves `capacity` in a string or vector and advises huge pages for it,
// before anything is written.
template <class Buffer>
void reserve_bulk(Buffer& buffer, std::size_t capacity) {
  buffer.reserve(capacity);
  advise_huge_pages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

}  // namespace lumora
