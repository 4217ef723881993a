#pragma once
// The facility operations the front end may call ("plugin:FACILITY|OP").
// Anything not listed here is refused before it reaches a facility.

#include <string_view>

namespace lumora::shell {

// True when the packaged configuration grants `facility`'s `op`.
bool is_granted(std::string_view facility, std::string_view op);

// Number of granted operations (the list is fixed at build time).
std::size_t granted_count();

}  // namespace lumora::shell
