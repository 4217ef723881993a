#include "runs/page_json.h"

#include <cmath>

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
      for (auto it = v.begin(); it != v.end(); ++it) {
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
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: {
      const double d = v.template get<double>();
      out += std::isfinite(d) ? number_text(d) : "null";
      return;
    }
    default: out += "null";
  }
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

}  // namespace lumora::runs
