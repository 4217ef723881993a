// The page's typed command list must name only what the native side answers:
// a renamed or missing command fails here, not in front of the user.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "commands/command_table.h"
#include "shell/facilities/facility_call.h"
#include "shell/facilities/permissions.h"

namespace lumora {
namespace {

std::vector<std::string> typed_command_names() {
  std::ifstream in(LUMORA_UI_COMMANDS_TS);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  auto start = source.find("export interface Commands {");
  if (start == std::string::npos) return {};
  auto end = source.find("\n}", start);
  std::string body = source.substr(start, end - start);
  // Members are written `name: [` or `'plugin:x|y': [` at two spaces of indent.
  std::regex member(R"(\n  '?([A-Za-z0-9_:|]+)'?: \[)");
  std::vector<std::string> names;
  for (std::sregex_iterator it(body.begin(), body.end(), member), done; it != done; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

TEST(CommandNames, EveryTypedCommandIsAnsweredOrGranted) {
  auto names = typed_command_names();
  ASSERT_GT(names.size(), 10u) << "could not read the Commands interface of " << LUMORA_UI_COMMANDS_TS;
  std::set<std::string, std::less<>> native;
  for (const auto& command : command_table()) native.emplace(command.name);
  for (const auto& name : names) {
    if (auto facility = shell::parse_facility_name(name)) {
      EXPECT_TRUE(shell::is_granted(facility->facility, facility->op)) << name;
    } else {
      EXPECT_TRUE(native.count(name)) << name << " is typed in the front end but not in the command table";
    }
  }
}

}  // namespace
}  // namespace lumora
