/*
 * Gives kVersion its one definition, from the version header's text macro.
 */
#include "shell/identity.h"

#include "shell/version.h"

namespace lumora::shell {

const char* const kVersion = LUMORA_VERSION_TEXT;

}  // namespace lumora::shell
