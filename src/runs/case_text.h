#pragma once
// Text rules the studio's front end applies when it imports a table, so the
// command line reads a file into the same cells: how bytes become text, what
// white space trimming removes, and how numbers are written and read.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::runs {

// Whether `cp` is white space or a line end to a script's trim().
bool is_script_space(std::uint32_t cp);

// `s` (well-formed UTF-8) without leading and trailing white space as a
// script's trim() sees it: ASCII, NBSP, the byte-order mark, the Unicode
// space separators and the line and paragraph separators.
std::string_view trim_script(std::string_view s);

// 10001 as "10,001".
std::string with_thousands(std::uint64_t n);

}  // namespace lumora::runs
