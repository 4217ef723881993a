#pragma once
// Entries of a ZIP archive held in memory: stored or deflated, each checked
// against its CRC-32 and size. Only the classic 32-bit layout is read; an
// archive that needs ZIP64 fails to open or to read.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora {

struct ZipEntry {
  std::uint16_t method = 0;  // 0 stored, 8 deflated; others are refused on read
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t local_offset = 0;
};

class ZipArchive {
 public:
  // Reads the central directory. `bytes` must outlive the archive. A name
  // listed twice means its last entry, as most readers take it.
  static Result<ZipArchive> open(std::string_view bytes);

  // The entry named `name` (its bytes as stored in the archive), or null.
  const ZipEntry* find(std::string_view name) const;

  // The entry's contents. `budget` is how many bytes the caller still lets
  // the archive produce; an entry larger than that is refused before any
  // inflating, and what it takes is subtracted.
  Result<std::string> read(const ZipEntry& entry, std::size_t& budget) const;

  std::size_t size() const { return entries_.size(); }

 private:
  explicit ZipArchive(std::string_view bytes) : bytes_(bytes) {}

  std::string_view bytes_;
  std::map<std::string, ZipEntry, std::less<>> entries_;
};

}  // namespace lumora
