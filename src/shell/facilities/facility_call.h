#pragma once
// Facility calls arrive on the command channel as "plugin:FACILITY|OP". This
// is the platform-neutral part: splitting the name, the permission check and
// the argument rules every backend shares.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"

namespace lumora::shell {

struct FacilityName {
  std::string facility;
  std::string op;
};

// nullopt when `cmd` is not a facility call at all.
std::optional<FacilityName> parse_facility_name(std::string_view cmd);

// Refuses an operation the permission list does not grant.
Status check_permission(std::string_view cmd, const FacilityName& name);

// The opener opens only these schemes.
Status check_openable_url(std::string_view url);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};
Result<OpenDialogOptions> decode_open_dialog(const json& args);

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  std::string kind;  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};
Result<MessageDialogOptions> decode_message_dialog(std::string_view cmd, const json& args);

// A required string member of the argument object.
Result<std::string> string_arg(std::string_view cmd, const json& args, const char* key);

}  // namespace lumora::shell
