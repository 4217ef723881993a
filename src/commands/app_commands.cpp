#include "commands/app_commands.h"

namespace lumora::commands {

// The publisher's settings the front end shows or links to; provider bases
// and keys stay native.
std::vector<Command> app_commands() {
  std::vector<Command> out;
  out.push_back(make_command("app_build_settings", CommandKind::Sync, no_args, [](AppState& s, NoArgs) -> Result<json> {
    return json{{"privacyPolicyUrl", s.settings.privacyPolicyUrl},
                {"makerSiteUrl", s.settings.makerSiteUrl},
                {"makerNotice", s.settings.makerNotice},
                {"cloudApiBase", s.settings.cloudApiBase},
                {"signInHostAliases", s.settings.signInHostAliases},
                {"signInCanonicalHost", s.settings.signInCanonicalHost},
                {"falMediaHostMarkers", s.settings.falMediaHostMarkers}};
  }));
  return out;
}

}  // namespace lumora::commands
