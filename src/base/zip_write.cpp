#include "base/zip_write.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumora {
namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kUtf8Names = 1u << 11;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate
// 1980-01-01 00:00, the earliest date the format holds.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (1 << 5) | 1;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Owns a raw-deflate stream; deflateEnd runs however the entry ends.
class Deflater {
 public:
  Deflater() { ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // All of `data`, compressed, appended to `out`.
  Status run(std::string_view data, std::string& out) {
    if (!ok_) return fail("Could not start compressing the archive");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    std::string_view rest = data;
    char buf[64 * 1024];
    int rc = Z_OK;
    do {
      // avail_in is 32-bit; feed large inputs in slices.
      if (z_.avail_in == 0 && !rest.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(rest.size(), 1u << 30));
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
        z_.avail_in = n;
        rest.remove_prefix(n);
      }
      z_.next_out = reinterpret_cast<Bytef*>(buf);
      z_.avail_out = sizeof buf;
      rc = deflate(&z_, rest.empty() ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return fail("Could not compress the archive");
      out.append(buf, sizeof buf - z_.avail_out);
    } while (rc != Z_STREAM_END);
    return {};
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::uint32_t crc_of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n);
    data.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

// The fields the local header and the central directory share.
void put_common(std::string& out, const ZipEntry& e, std::uint32_t crc, std::size_t packed) {
  put16(out, kVersion);
  put16(out, kUtf8Names);
  put16(out, kDeflated);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(packed));
  put32(out, static_cast<std::uint32_t>(e.data.size()));
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  put16(out, 0);  // no extra field
}

}  // namespace

Result<std::string> zip_write(const std::vector<ZipEntry>& entries) {
  if (entries.size() > std::numeric_limits<std::uint16_t>::max()) return fail("Too many files for one archive");
  std::string out;
  std::string directory;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.size() > std::numeric_limits<std::uint16_t>::max()) {
      return fail("Bad file name in archive: " + e.name.substr(0, 80));
    }
    if (e.data.size() > kMax32) return fail("File too large for the archive: " + e.name);
    std::string packed;
    LU_TRY(Deflater().run(e.data, packed));
    const std::uint32_t crc = crc_of(e.data);
    const std::size_t offset = out.size();
    if (offset + 30 + e.name.size() + packed.size() > kMax32) return fail("Archive too large");

    put32(out, 0x04034b50);
    put_common(out, e, crc, packed.size());
    out += e.name;
    out += packed;

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | kVersion);  // made by: Unix
    put_common(directory, e, crc, packed.size());
    put16(directory, 0);               // no comment
    put16(directory, 0);               // disk 0
    put16(directory, 0);               // internal attributes
    put32(directory, 0100644u << 16);  // a regular file, rw-r--r--
    put32(directory, static_cast<std::uint32_t>(offset));
    directory += e.name;
  }
  if (out.size() + directory.size() + 22 > kMax32) return fail("Archive too large");
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, 0);  // no archive comment
  return out;
}

}  // namespace lumora
