#include "runs/json_schema.h"

#include <cmath>

#include "runs/page_json.h"
#include "runs/page_regex.h"
#include "runs/page_text.h"

namespace lumora::runs {
namespace {

constexpr std::size_t kLimit = 5;

using value_t = nlohmann::json::value_t;

template <class J>
std::string type_of(const J& v) {
  if (v.is_null()) return "null";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "boolean";
  if (v.is_number_float()) {
    double d = v.template get<double>();
    return std::isfinite(d) && std::floor(d) == d ? "integer" : "number";
  }
  return "integer";
}

template <class J>
bool has_type(const J& v, const std::string& type) {
  std::string actual = type_of(v);
  return actual == type || (type == "number" && actual == "integer");
}

// Deep equality as the page sees it: numbers by value, member order aside.
template <class A, class B>
bool json_equal(const A& a, const B& b) {
  if (a.is_number() && b.is_number()) return a.template get<double>() == b.template get<double>();
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case value_t::null: return true;
    case value_t::boolean: return a.template get<bool>() == b.template get<bool>();
    case value_t::string:
      return a.template get_ref<const std::string&>() == b.template get_ref<const std::string&>();
    case value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    case value_t::object:
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !json_equal(it.value(), *other)) return false;
      }
      return true;
    default: return false;
  }
}

const json* number_member(const json& schema, const char* key) {
  auto it = schema.find(key);
  return it != schema.end() && it->is_number() ? &*it : nullptr;
}

bool is_plain_name(const std::string& name) {
  auto head = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
  if (name.empty() || !head(name[0])) return false;
  for (char c : name) {
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

template <class J>
class Checker {
 public:
  explicit Checker(std::vector<std::string>& errors) : errors_(errors) {}

  void check(const J& v, const json& schema, const std::string& at) {
    if (errors_.size() >= kLimit) return;
    if (schema.is_boolean() && !schema.get<bool>()) {
      errors_.push_back(at + ": not allowed");
      return;
    }
    if (!schema.is_object()) return;
    auto err = [&](const std::string& message) {
      if (errors_.size() < kLimit) errors_.push_back(at + ": " + message);
    };
    auto member = [&](const char* key) -> const json* {
      auto it = schema.find(key);
      return it == schema.end() ? nullptr : &*it;
    };

    if (const json* type = member("type"); type && (type->is_string() || type->is_array())) {
      std::vector<std::string> types;
      if (type->is_string()) types.push_back(type->get<std::string>());
      for (const json& t : type->is_array() ? *type : json::array()) {
        if (t.is_string()) types.push_back(t.get<std::string>());
      }
      bool any = false;
      std::string listed;
      for (const auto& t : types) {
        any = any || has_type(v, t);
        listed += (listed.empty() ? "" : " or ") + t;
      }
      if (!any) return err("expected " + listed + ", got " + type_of(v));
    }
    if (const json* options = member("enum"); options && options->is_array()) {
      bool any = false;
      std::string listed;
      for (const json& e : *options) {
        any = any || json_equal(e, v);
        listed += (listed.empty() ? "" : ", ") + page_json(e);
      }
      if (!any) err("expected one of " + listed);
    }
    if (const json* constant = member("const"); constant && !json_equal(*constant, v)) {
      err("expected " + page_json(*constant));
    }

    if (v.is_number()) {
      double d = v.template get<double>();
      const json* min = number_member(schema, "minimum");
      const json* max = number_member(schema, "maximum");
      if (min && d < min->get<double>()) err("expected at least " + shown(*min) + ", got " + number_text(d));
      if (max && d > max->get<double>()) err("expected at most " + shown(*max) + ", got " + number_text(d));
    }
    if (v.is_string()) check_string(v.template get_ref<const std::string&>(), schema, err);
    if (v.is_array()) {
      const json* min = number_member(schema, "minItems");
      const json* max = number_member(schema, "maxItems");
      double n = static_cast<double>(v.size());
      if (min && n < min->get<double>()) err("expected at least " + shown(*min) + " items");
      if (max && n > max->get<double>()) err("expected at most " + shown(*max) + " items");
      if (const json* items = member("items")) {
        for (std::size_t i = 0; i < v.size(); ++i) check(v[i], *items, at + "[" + std::to_string(i) + "]");
      }
    }
    if (v.is_object()) check_members(v, schema, at, err);
  }

 private:
  static std::string shown(const json& number) { return number_text(number.get<double>()); }

  template <class Err>
  void check_string(const std::string& s, const json& schema, Err& err) {
    const json* min = number_member(schema, "minLength");
    const json* max = number_member(schema, "maxLength");
    double n = static_cast<double>(code_points(s));
    if (min && n < min->get<double>()) err("expected at least " + shown(*min) + " characters");
    if (max && n > max->get<double>()) err("expected at most " + shown(*max) + " characters");
    auto pattern = schema.find("pattern");
    if (pattern == schema.end() || !pattern->is_string()) return;
    const std::string& p = pattern->get_ref<const std::string&>();
    switch (regex_test(p, "u", s)) {
      case RegexTest::Match: break;
      case RegexTest::NoMatch: err("does not match " + p); break;
      case RegexTest::Invalid: err("invalid pattern " + p); break;
      case RegexTest::TooLong: err("too long to match with " + p); break;
    }
  }

  template <class Err>
  void check_members(const J& v, const json& schema, const std::string& at, Err& err) {
    static const json kNoProperties = json::object();
    auto props_it = schema.find("properties");
    const json& props = props_it != schema.end() && props_it->is_object() ? *props_it : kNoProperties;
    if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
      for (const json& name : *required) {
        if (name.is_string() && !v.contains(name.get<std::string>())) {
          err("missing required \"" + name.get<std::string>() + "\"");
        }
      }
    }
    auto extra = schema.find("additionalProperties");
    for (const auto& it : page_order(v)) {
      const std::string& name = it.key();
      std::string path = is_plain_name(name) ? at + "." + name : at + "[" + page_json(json(name)) + "]";
      if (auto prop = props.find(name); prop != props.end()) {
        check(it.value(), *prop, path);
      } else if (extra != schema.end() && extra->is_boolean() && !extra->get<bool>()) {
        err("unexpected member \"" + name + "\"");
      } else if (extra != schema.end() && extra->is_object()) {
        check(it.value(), *extra, path);
      }
    }
  }

  std::vector<std::string>& errors_;
};

template <class J>
std::vector<std::string> errors_of(const J& value, const json& schema) {
  std::vector<std::string> errors;
  Checker<J>(errors).check(value, schema, "$");
  return errors;
}

}  // namespace

std::vector<std::string> schema_errors(const json& value, const json& schema) { return errors_of(value, schema); }

std::vector<std::string> schema_errors(const nlohmann::ordered_json& value, const json& schema) {
  return errors_of(value, schema);
}

}  // namespace lumora::runs
