#include "shell/facilities/facility_call.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "shell/facilities/permissions.h"

namespace lumora::shell {
namespace {


Error refuse(std::string_view cmd, const char* key, const std::string& why) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + why);
}

const json* member(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

Result<std::optional<std::string>> opt_string(std::string_view cmd, const json& args, const char* key) {
  const json* v = member(args, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return refuse(cmd, key, std::string("expected a string, got ") + v->type_name());
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> opt_bool(std::string_view cmd, const json& args, const char* key) {
  const json* v = member(args, key);
  if (!v) return false;
  if (!v->is_boolean()) return refuse(cmd, key, std::string("expected a boolean, got ") + v->type_name());
  return v->get<bool>();
}

}  // namespace

std::optional<FacilityName> parse_facility_name(std::string_view cmd) {
  constexpr std::string_view kPrefix = "plugin:";
  if (cmd.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto rest = cmd.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return FacilityName{std::string(rest), ""};
  return FacilityName{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

Status check_permission(std::string_view cmd, const FacilityName& name) {
  if (!is_granted(name.facility, name.op)) return fail(std::string(cmd) + " not allowed by the permission list");
  return {};
}

Status check_openable_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail("Not allowed to open this address: no scheme");
  const std::string scheme = ascii_lower(url.substr(0, colon));
  const bool web = scheme == "http" || scheme == "https";
  if (web && url.substr(colon + 1, 2) != "//") return fail("Not allowed to open this address");
  if (!web && scheme != "mailto" && scheme != "tel")
    return fail("Not allowed to open " + scheme + ": addresses");
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("Not allowed to open this address");
  return {};
}

Result<std::string> string_arg(std::string_view cmd, const json& args, const char* key) {
  const json* v = member(args, key);
  if (!v) return refuse(cmd, key, "missing required key");
  if (!v->is_string()) return refuse(cmd, key, std::string("expected a string, got ") + v->type_name());
  return v->get<std::string>();
}

Result<OpenDialogOptions> decode_open_dialog(const json& args) {
  constexpr std::string_view cmd = "plugin:dialog|open";
  OpenDialogOptions o;
  auto multiple = opt_bool(cmd, args, "multiple");
  auto directory = opt_bool(cmd, args, "directory");
  auto title = opt_string(cmd, args, "title");
  auto default_path = opt_string(cmd, args, "defaultPath");
  if (!multiple) return std::move(multiple).take_error();
  if (!directory) return std::move(directory).take_error();
  if (!title) return std::move(title).take_error();
  if (!default_path) return std::move(default_path).take_error();
  o.multiple = *multiple;
  o.directory = *directory;
  o.title = *title;
  o.default_path = *default_path;
  if (const json* filters = member(args, "filters")) {
    if (!filters->is_array()) return refuse(cmd, "filters", "expected an array");
    for (const auto& f : *filters) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return refuse(cmd, "filters", "each filter needs a name and a list of extensions");
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return refuse(cmd, "filters", "extensions are strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

Result<MessageDialogOptions> decode_message_dialog(std::string_view cmd, const json& args) {
  MessageDialogOptions o;
  auto message = string_arg(cmd, args, "message");
  if (!message) return std::move(message).take_error();
  o.message = std::move(*message);
  auto title = opt_string(cmd, args, "title");
  auto kind = opt_string(cmd, args, "kind");
  auto ok_label = opt_string(cmd, args, "okLabel");
  auto cancel_label = opt_string(cmd, args, "cancelLabel");
  for (auto* r : {&title, &kind, &ok_label, &cancel_label})
    if (!*r) return Error{r->error()};
  o.title = *title;
  o.kind = kind->value_or("info");
  if (o.kind != "info" && o.kind != "warning" && o.kind != "error")
    return refuse(cmd, "kind", "expected \"info\", \"warning\" or \"error\"");
  o.ok_label = *ok_label;
  o.cancel_label = *cancel_label;
  return o;
}

}  // namespace lumora::shell
