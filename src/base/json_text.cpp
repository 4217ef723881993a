#include "base/json_text.h"

#include "base/huge_pages.h"
#include "base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumora::json_text {
namespace {

constexpr int kMaxDepth = 512;

class Parser {
 public:
  Parser(std::string_view text, std::span<const std::string_view> byte_keys, int byte_depth)
      : s_(text), byte_keys_(byte_keys), byte_depth_(byte_depth) {}

  Result<json> run() {
    json out;
    if (!value(out, 0)) return fail(message());
    skip_ws();
    if (p_ != s_.size()) {
      error_ = "trailing characters";
      return fail(message());
    }
    return out;
  }

 private:
  std::string message() const {
    return "JSON parse error at byte " + std::to_string(p_) + ": " + error_;
  }

  bool bad(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  void skip_ws() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++p_;
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return bad("invalid literal");
    p_ += word.size();
    return true;
  }

  bool value(json& out, int depth) {
    if (depth > kMaxDepth) return bad("nesting too deep");
    skip_ws();
    if (p_ >= s_.size()) return bad("unexpected end of input");
    switch (s_[p_]) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string str;
        if (!string(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(json& out, int depth) {
    ++p_;  // '{'
    out = json::object();
    skip_ws();
    if (p_ < s_.size() && s_[p_] == '}') {
      ++p_;
      return true;
    }
    while (true) {
      skip_ws();
      if (p_ >= s_.size() || s_[p_] != '"') return bad("expected member name");
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (p_ >= s_.size() || s_[p_] != ':') return bad("expected ':'");
      ++p_;
      json member;
      bool as_bytes = depth == byte_depth_ && std::find(byte_keys_.begin(), byte_keys_.end(), key) != byte_keys_.end();
      if (!(as_bytes && byte_array(member)) && !value(member, depth + 1)) return false;
      out[std::move(key)] = std::move(member);  // last duplicate wins, as in JavaScript
      skip_ws();
      if (p_ >= s_.size()) return bad("unexpected end of input");
      if (s_[p_] == ',') { ++p_; continue; }
      if (s_[p_] == '}') { ++p_; return true; }
      return bad("expected ',' or '}'");
    }
  }

  bool array(json& out, int depth) {
    ++p_;  // '['
    out = json::array();
    skip_ws();
    if (p_ < s_.size() && s_[p_] == ']') {
      ++p_;
      return true;
    }
    while (true) {
      json item;
      if (!value(item, depth + 1)) return false;
      out.push_back(std::move(item));
      skip_ws();
      if (p_ >= s_.size()) return bad("unexpected end of input");
      if (s_[p_] == ',') { ++p_; continue; }
      if (s_[p_] == ']') { ++p_; return true; }
      return bad("expected ',' or ']'");
    }
  }

  // Tight loop for arrays of small unsigned integers. Leaves the position
  // untouched and returns false when the value is anything else, so the
  // general parser can take over.
  bool byte_array(json& out) {
    std::size_t start = p_;
    skip_ws();
    if (p_ >= s_.size() || s_[p_] != '[') { p_ = start; return false; }
    const char* c = s_.data() + p_ + 1;
    const char* end = s_.data() + s_.size();
    auto is_ws = [](char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; };
    auto is_digit = [](const char* at, const char* stop) { return at < stop && *at >= '0' && *at <= '9'; };
    auto skip = [&] { while (c < end && is_ws(*c)) ++c; };

    // A byte array holds no ']' before its own, so the first one bounds it;
    // sizing by the rest of the text instead would cost the whole remainder
    // for every array, quadratic in a body of many (duplicate) byte members.
    const char* close = static_cast<const char*>(std::memchr(c, ']', static_cast<std::size_t>(end - c)));
    if (!close) { p_ = start; return false; }
    // Every element takes at least two characters ("0,"), which bounds the count.
    json::binary_t bytes;
    reserve_bulk(bytes, static_cast<std::size_t>(close - c) / 2 + 1);
    bytes.resize(static_cast<std::size_t>(close - c) / 2 + 1);
    std::uint8_t* w = bytes.data();
    skip();
    if (c < end && *c == ']') {
      ++c;
    } else {
      while (true) {
        if (c < end && is_ws(*c)) skip();
        if (!is_digit(c, end)) { p_ = start; return false; }
        unsigned v = unsigned(*c++ - '0');
        if (is_digit(c, end)) {
          if (v == 0) { p_ = start; return false; }  // leading zero
          v = v * 10 + unsigned(*c++ - '0');
          if (is_digit(c, end)) {
            v = v * 10 + unsigned(*c++ - '0');
            if (is_digit(c, end) || v > 255) { p_ = start; return false; }
          }
        }
        *w++ = static_cast<std::uint8_t>(v);
        if (c < end && *c == ',') { ++c; continue; }
        // Anything but white space, ',' or ']' (a fraction, an exponent…)
        // is left to the general parser.
        skip();
        if (c < end && *c == ',') { ++c; continue; }
        if (c < end && *c == ']') { ++c; break; }
        p_ = start;
        return false;
      }
    }
    bytes.resize(static_cast<std::size_t>(w - bytes.data()));
    p_ = static_cast<std::size_t>(c - s_.data());
    out = json::binary(std::move(bytes));
    return true;
  }

  bool hex4(unsigned& out) {
    if (p_ + 4 > s_.size()) return bad("truncated \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[p_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') out |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= unsigned(c - 'A' + 10);
      else return bad("invalid \\u escape");
    }
    return true;
  }

  bool string(std::string& out) {
    ++p_;  // opening quote
    while (true) {
      std::size_t run = p_;
      while (p_ < s_.size() && s_[p_] != '"' && s_[p_] != '\\' && static_cast<unsigned char>(s_[p_]) >= 0x20) ++p_;
      out.append(s_.data() + run, p_ - run);
      if (p_ >= s_.size()) return bad("unterminated string");
      char c = s_[p_];
      if (c == '"') { ++p_; return true; }
      if (static_cast<unsigned char>(c) < 0x20) return bad("control character in string");
      ++p_;  // backslash
      if (p_ >= s_.size()) return bad("unterminated string");
      char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned lo = 0;
            if (s_.substr(p_, 2) != "\\u") return bad("lone surrogate");
            p_ += 2;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return bad("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return bad("lone surrogate");
          }
          append_utf8(out, cp);
          break;
        }
        default: return bad("invalid escape");
      }
    }
  }

  bool number(json& out) {
    std::size_t start = p_;
    bool negative = false;
    if (s_[p_] == '-') { negative = true; ++p_; }
    std::size_t int_start = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    std::size_t int_digits = p_ - int_start;
    if (int_digits == 0) return bad("invalid value");
    if (int_digits > 1 && s_[int_start] == '0') return bad("leading zero");
    bool is_float = false;
    if (p_ < s_.size() && s_[p_] == '.') {
      is_float = true;
      ++p_;
      std::size_t f = p_;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
      if (p_ == f) return bad("invalid number");
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      std::size_t e = p_;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
      if (p_ == e) return bad("invalid number");
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + p_;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) { out = v; return true; }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) { out = v; return true; }
      }
      // Out of 64-bit range: fall through to a float, as nlohmann does.
    }
    std::string text(b, e);
    char* stop = nullptr;
    double d = std::strtod(text.c_str(), &stop);
    if (!std::isfinite(d)) return bad("number out of range");
    out = d;
    return true;
  }

  std::string_view s_;
  std::span<const std::string_view> byte_keys_;
  int byte_depth_;
  std::size_t p_ = 0;
  std::string error_;
};

bool contains_binary(const json& v) {
  switch (v.type()) {
    case json::value_t::binary: return true;
    case json::value_t::array:
    case json::value_t::object:
      for (const auto& item : v) {
        if (contains_binary(item)) return true;
      }
      return false;
    default: return false;
  }
}

// Appends what json::dump() returns, without the temporary string.
void dump_into(std::string& out, const json& v) {
  nlohmann::detail::serializer<json> s(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                       json::error_handler_t::replace);
  s.dump(v, false, false, 0);
}

void write(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::binary: append_byte_array(out, v.get_binary()); return;
    case json::value_t::array: {
      if (is_raw(v)) {
        out += v[1].get_ref<const std::string&>();
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        write(out, item);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        dump_into(out, json(key));
        out += ':';
        write(out, item);
      }
      out += '}';
      return;
    }
    default: dump_into(out, v);
  }
}

}  // namespace

Result<json> parse(std::string_view text, std::span<const std::string_view> byte_keys, int byte_depth) {
  return Parser(text, byte_keys, byte_depth).run();
}

void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes) {
  // Each byte as its digits plus a comma, looked up rather than computed.
  struct Table {
    char text[256][4];
    std::uint8_t len[256];
    Table() {
      for (int b = 0; b < 256; ++b) {
        int n = std::snprintf(text[b], 4, "%d", b);
        text[b][n] = ',';
        len[b] = static_cast<std::uint8_t>(n + 1);
      }
    }
  };
  static const Table table;
  const std::size_t most = out.size() + 2 + bytes.size() * 4;
  if (out.capacity() < most) reserve_bulk(out, most);
  out += '[';
  // Through a small block rather than straight into the string: growing the
  // string first would fill it with zeros, one more pass over all of it.
  constexpr std::size_t kBlock = 4096;
  char block[kBlock * 4];
  for (std::size_t i = 0; i < bytes.size(); i += kBlock) {
    char* w = block;
    for (std::uint8_t b : bytes.subspan(i, std::min(kBlock, bytes.size() - i))) {
      std::memcpy(w, table.text[b], 4);
      w += table.len[b];
    }
    out.append(block, static_cast<std::size_t>(w - block));
  }
  if (!bytes.empty()) out.pop_back();  // the last comma
  out += ']';
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      std::size_t run = i;
      while (i < s.size()) {
        auto d = static_cast<unsigned char>(s[i]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        ++i;
      }
      out.append(s.data() + run, i - run);
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: out += "\\u00"; out += hex[c >> 4]; out += hex[c & 15];
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = utf8_decode_lossy(s, i, cp);
    out.append(cp == kReplacementChar ? kReplacementUtf8 : s.substr(i, len));
    i += len;
  }
  out += '"';
}

json raw(std::string text) {
  json out = json::array();
  out.get_ref<json::array_t&>().reserve(2);
  out.push_back(json::binary(json::binary_t::container_type{}, kRawJsonSubtype));
  out.push_back(json(std::move(text)));
  return out;
}

bool is_raw(const json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_binary() || !v[1].is_string()) return false;
  const auto& tag = v[0].get_binary();
  return tag.has_subtype() && tag.subtype() == kRawJsonSubtype;
}

void append_text(std::string& out, const json& value) {
  if (contains_binary(value)) write(out, value);
  else dump_into(out, value);
}

std::string to_text(const json& value) {
  std::string out;
  append_text(out, value);
  return out;
}

std::string to_text(json&& value) {
  if (is_raw(value)) return std::move(value[1].get_ref<std::string&>());
  return to_text(static_cast<const json&>(value));
}

}  // namespace lumora::json_text
