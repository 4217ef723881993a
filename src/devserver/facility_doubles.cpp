/*
 * Answers the page's "plugin:NAME|OP" commands with no desktop behind them. invoke() strips the
 * prefix and runs the rest through a chain of string comparisons, each answering at once. Dialog
 * paths come from a queue filled by queue_dialog_paths(), so they must be queued before the page
 * asks. Addresses with an accepted scheme are only recorded, for opened() to report. Both lists
 * are shared between threads under mu_.
 */
#include "devserver/facility_doubles.h"

#include "shell/identity.h"

namespace lumora::devserver {
namespace {

bool openable(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (url.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: "/é" (C3 A9)
// gives "/%C3%A9". The unsigned type keeps bytes above 127 valid for isalnum and as indexes into
// hex.
std::string percent_encode_path(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::optional<Result<json>> FacilityDoubles::invoke(const std::string& cmd, const json& args) {
  if (cmd.rfind("plugin:", 0) != 0) return std::nullopt;
  const std::string op = cmd.substr(7);
  // A missing key, a value that is not a string and arguments that are not an object all read as
  // "".
  auto arg = [&](const char* key) -> std::string {
    auto it = args.is_object() ? args.find(key) : args.end();
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };

  if (op == "dialog|open") {
    std::lock_guard lock(mu_);
    if (dialog_answers_.empty()) return Result<json>(json(nullptr));
    auto paths = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    bool multiple = args.is_object() && args.value("multiple", false);
    // An empty entry is used up and answers null like an empty queue; this also keeps front()
    // below off an empty vector.
    if (paths.empty()) return Result<json>(json(nullptr));
    return Result<json>(multiple ? json(paths) : json(paths.front()));
  }
  if (op == "dialog|message") return Result<json>(json(nullptr));
  if (op == "dialog|ask" || op == "dialog|confirm") return Result<json>(json(true));
  if (op == "opener|open_url") {
    std::string url = arg("url");
    if (!openable(url)) return Result<json>(fail("Not allowed to open this address."));
    std::lock_guard lock(mu_);
    opened_.push_back(url);
    return Result<json>(json(nullptr));
  }
  if (op == "app|version") return Result<json>(json(shell::kVersion));
  if (op == "app|name") return Result<json>(json(shell::kProductName));
  if (op == "app|identifier") return Result<json>(json(shell::kIdentifier));
  if (op == "asset|convert_file_src") return Result<json>(json("/__asset" + percent_encode_path(arg("path"))));
  if (op.rfind("window|", 0) == 0) {
    if (op == "window|is_maximized" || op == "window|is_fullscreen") return Result<json>(json(false));
    // Other window operations, even unknown ones, succeed with null instead of reaching the "not
    // found" error.
    return Result<json>(json(nullptr));
  }
  if (op == "process|exit" || op == "process|restart") return Result<json>(json(nullptr));
  if (op.rfind("updater|", 0) == 0) return Result<json>(json(nullptr));
  return Result<json>(fail("command " + cmd + " not found"));
}

void FacilityDoubles::queue_dialog_paths(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  dialog_answers_.push_back(std::move(paths));
}

json FacilityDoubles::opened() const {
  std::lock_guard lock(mu_);
  return json(opened_);
}

}  // namespace lumora::devserver
