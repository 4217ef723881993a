#pragma once
// Standard Base64 with "=" padding; decoding requires canonical padding.

#include <string>
#include <string_view>

#include "base/result.h"

namespace lumora {

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace lumora
