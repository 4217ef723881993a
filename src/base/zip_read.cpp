#include "base/zip_read.h"

#include <zlib.h>

#include <algorithm>

namespace lumora {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Owns a raw-deflate stream so every way out of read() ends it.
struct Inflater {
  z_stream s{};
  bool ready = false;
  Inflater() { ready = inflateInit2(&s, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&s);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

Result<std::string> inflate_raw(std::string_view data, std::uint32_t size) {
  Inflater z;
  if (!z.ready) return fail("zip: cannot start inflating");
  z.s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[64 * 1024];
  for (;;) {
    z.s.next_out = reinterpret_cast<Bytef*>(chunk);
    z.s.avail_out = sizeof chunk;
    const int rc = inflate(&z.s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return fail("zip: the compressed data is damaged");
    const std::size_t produced = sizeof chunk - z.s.avail_out;
    // Stop at the declared size rather than trust the stream to end there.
    if (out.size() + produced > size) return fail("zip: an entry is larger than it says");
    out.append(chunk, produced);
    if (rc == Z_STREAM_END) break;
    if (produced == 0 && z.s.avail_in == 0) return fail("zip: the compressed data is cut off");
  }
  if (z.s.avail_in != 0) return fail("zip: data follows the end of an entry");
  return out;
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  if (bytes.size() < kEndSize) return fail("zip: too short");
  // The end record sits in the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
  const std::size_t lowest = bytes.size() > kEndSize + 65535 ? bytes.size() - kEndSize - 65535 : 0;
  std::size_t end = bytes.size() - kEndSize;
  while (u32(bytes, end) != kEndOfDirectory) {
    if (end == lowest) return fail("zip: no end of central directory");
    --end;
  }
  const std::uint16_t count = u16(bytes, end + 10);
  std::size_t at = u32(bytes, end + 16);
  ZipArchive archive(bytes);
  for (std::uint16_t k = 0; k < count; ++k) {
    if (at > bytes.size() || bytes.size() - at < kCentralSize || u32(bytes, at) != kCentralHeader) {
      return fail("zip: damaged central directory");
    }
    ZipEntry e;
    e.method = u16(bytes, at + 10);
    e.crc = u32(bytes, at + 16);
    e.compressed_size = u32(bytes, at + 20);
    e.size = u32(bytes, at + 24);
    e.local_offset = u32(bytes, at + 42);
    const std::size_t name_len = u16(bytes, at + 28);
    const std::size_t extra = u16(bytes, at + 30);
    const std::size_t comment = u16(bytes, at + 32);
    if (bytes.size() - at - kCentralSize < name_len) return fail("zip: damaged central directory");
    archive.entries_.insert_or_assign(std::string(bytes.substr(at + kCentralSize, name_len)), e);
    at += kCentralSize + name_len + extra + comment;
  }
  return archive;
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

Result<std::string> ZipArchive::read(const ZipEntry& e, std::size_t& budget) const {
  const std::size_t at = e.local_offset;
  if (at > bytes_.size() || bytes_.size() - at < kLocalSize || u32(bytes_, at) != kLocalHeader) {
    return fail("zip: damaged local header");
  }
  const std::size_t start = at + kLocalSize + u16(bytes_, at + 26) + u16(bytes_, at + 28);
  if (start > bytes_.size() || bytes_.size() - start < e.compressed_size) return fail("zip: an entry is cut off");
  if (e.size > budget) return fail("zip: the archive inflates to more than allowed");
  const std::string_view data = bytes_.substr(start, e.compressed_size);
  std::string out;
  if (e.method == 0) {
    if (e.compressed_size != e.size) return fail("zip: a stored entry has two sizes");
    out.assign(data);
  } else if (e.method == 8) {
    LU_ASSIGN_OR_RETURN(out, inflate_raw(data, e.size));
  } else {
    return fail("zip: unsupported compression method " + std::to_string(e.method));
  }
  if (out.size() != e.size) return fail("zip: an entry is smaller than it says");
  const auto crc = crc32_z(0L, reinterpret_cast<const Bytef*>(out.data()), out.size());
  if (crc != e.crc) return fail("zip: an entry fails its CRC check");
  budget -= out.size();
  return out;
}

}  // namespace lumora
