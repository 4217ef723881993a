#include "shell/identity.h"

namespace lumora::shell {

const char* const kVersion = "1.0.6";

}  // namespace lumora::shell
