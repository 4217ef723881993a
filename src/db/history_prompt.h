#pragma once
// What the history list shows of a run's prompt, read from the page's
// workspace (the studio state it records). Pure; safe to call from any thread.

#include <string>

#include "base/json_text.h"

namespace lumora::db {

// The prompt a run is listed under: the editor text, else the first variant
// with text; empty when the workspace has neither.
std::string prompt_of(const json& studio_state);

// The first line of `text` that is not blank, trimmed and cut to 200 bytes at
// a character boundary.
std::string prompt_line(const std::string& text);

}  // namespace lumora::db
