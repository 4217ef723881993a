#include "runs/page_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "runs/page_text.h"

namespace lumora::runs {
namespace {

template <class Tree>
void write(std::string& out, const Tree& v, int indent, int depth) {
  const auto newline = [&](int level) {
    if (indent == 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& it : page_order(v)) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        json_text::append_string(out, it.key());
        out += indent == 0 ? ":" : ": ";
        write(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      json_text::append_string(out, v.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return;
    // The page holds every number as a double, integers past 2^53 too.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: {
      const double d = v.template get<double>();
      out += std::isfinite(d) ? number_text(d) : "null";
      return;
    }
    case nlohmann::json::value_t::binary: json_text::append_byte_array(out, v.get_binary()); return;
    default: out += "null";
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string page_json(const nlohmann::ordered_json& value, int indent) {
  std::string out;
  write(out, value, indent, 0);
  return out;
}

std::string page_json(const json& value, int indent) {
  std::string out;
  write(out, value, indent, 0);
  return out;
}

bool is_index_name(std::string_view name) {
  if (name.size() > 10 || !all_digits(name)) return false;
  if (name.size() > 1 && name[0] == '0') return false;
  std::uint64_t v = 0;
  std::from_chars(name.data(), name.data() + name.size(), v);
  return v < 0xFFFFFFFFull;
}

}  // namespace lumora::runs
