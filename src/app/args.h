#pragma once
// Decoding of command arguments and input records. Unknown keys are ignored,
// optional members may be absent or null, and a missing required member or a
// wrong JSON type is refused with a message naming the key and the command.

#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "http/http_client.h"

namespace lumora {

// Reads members of one JSON object; the first problem is kept and reported.
class Fields {
 public:
  explicit Fields(const json& object) : obj_(object) {}

  std::string str(const char* key);
  std::optional<std::string> opt_str(const char* key);
  bool boolean(const char* key);
  std::optional<bool> opt_bool(const char* key);
  json any(const char* key);  // required, any JSON value including null
  json opt_any(const char* key);  // any JSON value; null when absent
  std::optional<std::vector<std::string>> opt_str_list(const char* key);
  std::optional<std::uint64_t> opt_uint(const char* key);  // a non-negative integer

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  const json* member(const char* key, bool required);
  void wrong(const char* key, const char* expected, const json& got);

  const json& obj_;
  std::string problem_;
};

// The arguments of one invocation.
class Args {
 public:
  // `object` is the invocation's own argument value: bytes() moves out of it.
  Args(std::string_view command, json& object, std::shared_ptr<http::Cancellation> cancel = nullptr)
      : command_(command), obj_(object), cancel_(std::move(cancel)) {}

  Result<std::string> str(const char* key) const;
  Result<std::optional<std::string>> opt_str(const char* key) const;
  Result<json> any(const char* key) const;
  Result<json::binary_t> bytes(const char* key) const;  // takes the bytes out
  Result<std::vector<json>> list(const char* key) const;
  Result<std::optional<std::uint64_t>> opt_uint(const char* key) const;  // a non-negative integer

  // Decodes the record under `key` with `read`, a function filling a T from
  // Fields; the record itself must be an object.
  template <class T, class Read>
  Result<T> record(const char* key, Read read) const {
    auto it = obj_.is_object() ? obj_.find(key) : obj_.end();
    if (it == obj_.end() || it->is_null()) return refuse(key, "missing required key");
    if (!it->is_object()) return refuse(key, std::string("expected an object, got ") + it->type_name());
    Fields f(*it);
    T value = read(f);
    if (!f.ok()) return refuse(key, f.problem());
    return value;
  }

  Error refuse(const char* key, const std::string& why) const;

  // The stop token of an invocation registered under its `taskId`, or null.
  const std::shared_ptr<http::Cancellation>& cancellation() const { return cancel_; }

 private:
  std::string_view command_;
  json& obj_;
  std::shared_ptr<http::Cancellation> cancel_;
};

}  // namespace lumora
