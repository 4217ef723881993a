#pragma once
// A small ZIP writer for tests: stored or deflated entries, with a way to
// state a size or CRC other than the true one, so readers meet the archives
// that hostile or broken writers make.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::testing {

struct ZipItem {
  ZipItem(std::string name, std::string data, bool deflate = true, std::optional<std::uint32_t> said_size = {},
          std::optional<std::uint32_t> said_crc = {}, std::uint16_t method_override = 0xFFFF)
      : name(std::move(name)),
        data(std::move(data)),
        deflate(deflate),
        said_size(said_size),
        said_crc(said_crc),
        method_override(method_override) {}

  std::string name;
  std::string data;
  bool deflate;
  std::optional<std::uint32_t> said_size;  // the uncompressed size to declare
  std::optional<std::uint32_t> said_crc;
  std::uint16_t method_override;  // a method number to declare instead
};

inline std::string raw_deflate(std::string_view data) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline std::string zip_of(const std::vector<ZipItem>& items) {
  auto u16 = [](std::string& o, std::uint32_t v) {
    o.push_back(static_cast<char>(v & 0xFF));
    o.push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  auto u32 = [&](std::string& o, std::uint32_t v) {
    u16(o, v & 0xFFFF);
    u16(o, v >> 16);
  };
  std::string out, central;
  for (const auto& p : items) {
    const std::string body = p.deflate ? raw_deflate(p.data) : p.data;
    const std::uint32_t crc = p.said_crc.value_or(
        static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(p.data.data()), p.data.size())));
    const std::uint32_t size = p.said_size.value_or(static_cast<std::uint32_t>(p.data.size()));
    const std::uint16_t method = p.method_override != 0xFFFF ? p.method_override : p.deflate ? 8 : 0;
    const auto offset = static_cast<std::uint32_t>(out.size());
    u32(out, 0x04034b50);
    u16(out, 20), u16(out, 0), u16(out, method), u16(out, 0), u16(out, 0);
    u32(out, crc), u32(out, static_cast<std::uint32_t>(body.size())), u32(out, size);
    u16(out, static_cast<std::uint32_t>(p.name.size())), u16(out, 0);
    out += p.name + body;
    u32(central, 0x02014b50);
    u16(central, 20), u16(central, 20), u16(central, 0), u16(central, method), u16(central, 0), u16(central, 0);
    u32(central, crc), u32(central, static_cast<std::uint32_t>(body.size())), u32(central, size);
    u16(central, static_cast<std::uint32_t>(p.name.size())), u16(central, 0), u16(central, 0);
    u16(central, 0), u16(central, 0), u32(central, 0), u32(central, offset);
    central += p.name;
  }
  const auto central_at = static_cast<std::uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50);
  u16(out, 0), u16(out, 0);
  u16(out, static_cast<std::uint32_t>(items.size())), u16(out, static_cast<std::uint32_t>(items.size()));
  u32(out, static_cast<std::uint32_t>(central.size())), u32(out, central_at);
  u16(out, 0);
  return out;
}

}  // namespace lumora::testing
