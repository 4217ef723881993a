/*
 * Turns the JSON arguments of a command into C++ values, with two ways of reporting trouble. Args
 * returns a Result from each read, so its caller can stop at once. Fields suits a record of many
 * members: its reads return plain values, and a failed one leaves a message in problem_, after
 * which reads yield empty values until the caller checks ok(). Args::record joins the two, turning
 * a kept problem into a refusal that names the command.
 */
#include "app/args.h"

namespace lumora {

// Null means there is nothing to decode: the member is absent, is JSON null, or an earlier read
// failed. Just a required member turns absence or null into a problem.
const json* Fields::member(const char* key, bool required) {
  if (!problem_.empty()) return nullptr;
  auto it = obj_.find(key);
  if (it == obj_.end() || (it->is_null() && required)) {
    if (required) problem_ = std::string("missing field '") + key + "'";
    return nullptr;
  }
  if (it->is_null()) return nullptr;
  return &*it;
}

// Overwrites problem_ without a check, which keeps the first problem because callers get here only
// after member() returned a value, and it does so only while problem_ is empty.
void Fields::wrong(const char* key, const char* expected, const json& got) {
  problem_ = std::string("field '") + key + "': expected " + expected + ", got " + got.type_name();
}

std::string Fields::str(const char* key) {
  const json* v = member(key, true);
  if (!v) return {};
  if (!v->is_string()) { wrong(key, "a string", *v); return {}; }
  return v->get<std::string>();
}

// Absent, null and wrongly typed all give nullopt; ok() tells the last one apart.
std::optional<std::string> Fields::opt_str(const char* key) {
  const json* v = member(key, false);
  if (!v) return std::nullopt;
  if (!v->is_string()) { wrong(key, "a string", *v); return std::nullopt; }
  return v->get<std::string>();
}

bool Fields::boolean(const char* key) {
  const json* v = member(key, true);
  if (!v) return false;
  if (!v->is_boolean()) { wrong(key, "a boolean", *v); return false; }
  return v->get<bool>();
}

std::optional<bool> Fields::opt_bool(const char* key) {
  const json* v = member(key, false);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) { wrong(key, "a boolean", *v); return std::nullopt; }
  return v->get<bool>();
}

json Fields::opt_any(const char* key) {
  const json* v = member(key, false);
  return v ? *v : json(nullptr);
}

// Does its own lookup because member() refuses null for a required key, while here null is a valid
// value.
json Fields::any(const char* key) {
  if (!problem_.empty()) return nullptr;
  auto it = obj_.find(key);
  if (it == obj_.end()) {
    problem_ = std::string("missing field '") + key + "'";
    return nullptr;
  }
  return *it;
}

std::optional<std::vector<std::string>> Fields::opt_str_list(const char* key) {
  const json* v = member(key, false);
  if (!v) return std::nullopt;
  if (!v->is_array()) { wrong(key, "an array of strings", *v); return std::nullopt; }
  std::vector<std::string> out;
  for (const auto& item : *v) {
    // One bad item refuses the whole list, and the message names the item's type: ["a", 3] gives
    // "expected an array of strings, got number".
    if (!item.is_string()) { wrong(key, "an array of strings", item); return std::nullopt; }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Error Args::refuse(const char* key, const std::string& why) const {
  return fail("invalid args '" + std::string(key) + "' for command '" + std::string(command_) + "': " + why);
}

Result<std::string> Args::str(const char* key) const {
  // Arguments that are not an object are treated as having no keys, so the refusal is the one for
  // a missing key.
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  if (it == obj_.end() || it->is_null()) return refuse(key, "missing required key");
  if (!it->is_string()) return refuse(key, std::string("expected a string, got ") + it->type_name());
  return it->get<std::string>();
}

// The outer Result fails only on a wrong type; absent or null succeeds with an empty optional.
Result<std::optional<std::string>> Args::opt_str(const char* key) const {
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  if (it == obj_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return refuse(key, std::string("expected a string, got ") + it->type_name());
  return std::optional<std::string>(it->get<std::string>());
}

Result<json> Args::any(const char* key) const {
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  if (it == obj_.end()) return refuse(key, "missing required key");
  return *it;
}

Result<json::binary_t> Args::bytes(const char* key) const {
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  if (it == obj_.end() || it->is_null()) return refuse(key, "missing required key");
  // Moved, not copied, to spare large payloads a second buffer. The argument gives up its bytes,
  // so read each such key once.
  if (it->is_binary()) return std::move(it->get_binary());
  if (!it->is_array()) return refuse(key, std::string("expected an array of bytes, got ") + it->type_name());
  json::binary_t out;
  out.reserve(it->size());
  for (const auto& item : *it) {
    // The range is checked at 64 bits, before the cast below could wrap 256 to 0. Unlike
    // as_uint(), this takes no floats, so 3.0 is refused.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return refuse(key, "expected an array of numbers 0 to 255");
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

// Checks only that the value is an array; the items are copied as they are, for the caller to
// decode.
Result<std::vector<json>> Args::list(const char* key) const {
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  if (it == obj_.end() || it->is_null()) return refuse(key, "missing required key");
  if (!it->is_array()) return refuse(key, std::string("expected an array, got ") + it->type_name());
  return std::vector<json>(it->begin(), it->end());
}

namespace {
// Whole numbers written as 3.0 are taken too; JavaScript does not tell them apart.
std::optional<std::uint64_t> as_uint(const json& v) {
  // Must come before the next test, since is_number_integer() is also true for unsigned values.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return std::nullopt;  // negative
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The range tests come first because casting a negative, huge or NaN double to an integer is
    // undefined. The cast back then detects fractions: 3.5 becomes 3, which differs, while 3.0
    // survives.
    if (d >= 0 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
      return static_cast<std::uint64_t>(d);
    }
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::uint64_t> Fields::opt_uint(const char* key) {
  const json* v = member(key, false);
  if (!v) return std::nullopt;
  auto n = as_uint(*v);
  if (!n) wrong(key, "a non-negative integer", *v);
  return n;
}

Result<std::optional<std::uint64_t>> Args::opt_uint(const char* key) const {
  auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
  if (it == obj_.end() || it->is_null()) return std::optional<std::uint64_t>();
  auto n = as_uint(*it);
  if (!n) return refuse(key, std::string("expected a non-negative integer, got ") + it->type_name());
  return std::optional<std::uint64_t>(*n);
}

}  // namespace lumora
