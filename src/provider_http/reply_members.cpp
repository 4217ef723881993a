#include "provider_http/reply_members.h"

#include <charconv>

namespace lumora::provider_http {

const json* member(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

const json* path(const json& obj, std::initializer_list<const char*> names) {
  const json* at = &obj;
  for (const char* name : names) {
    at = member(*at, name);
    if (!at) return nullptr;
  }
  return at;
}

std::string string_at(const json& obj, std::initializer_list<const char*> names) {
  const json* v = path(obj, names);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::uint64_t count_at(const json& obj, std::initializer_list<const char*> names) {
  const json* v = path(obj, names);
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) return v->get<std::int64_t>() < 0 ? 0 : v->get<std::uint64_t>();
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size() ? n : 0;
  }
  return 0;
}

}  // namespace lumora::provider_http
