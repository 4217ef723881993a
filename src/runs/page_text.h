#pragma once
// Text as the page reads it: its strings are UTF-16 and its whitespace,
// lengths and numbers follow the browser's rules, so the run's verdicts,
// messages and imported cells come out the same here. Text is UTF-8; an
// ill-formed sequence counts as one U+FFFD, as a browser decodes it.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json_text.h"

namespace lumora::runs {

// Bytes taken by the whitespace or line terminator starting at `at` (the
// page's \s and trim set, U+00A0 and U+FEFF included), or 0.
std::size_t space_at(std::string_view text, std::size_t at);

// Without leading and trailing whitespace.
std::string_view trim_space(std::string_view text);

// UTF-16 code units: one per code point below U+10000, two above.
std::size_t utf16_units(std::string_view text);

std::size_t code_points(std::string_view text);

// The longest prefix of at most `units` UTF-16 code units that ends on a
// code point.
std::string_view utf16_prefix(std::string_view text, std::size_t units);

// Lower case for ASCII, Latin-1, Latin Extended-A (but U+0130), basic Greek
// and Cyrillic; other letters stay as they are.
std::string lower_case(std::string_view text);

// A number as the page prints it: 5, 5.5, 1e+21, 1e-7, NaN, Infinity.
std::string number_text(double value);

// Number(text): decimal, 0x/0o/0b integers, Infinity; NaN otherwise; blank
// text is 0.
double number_of_text(std::string_view text);

// A string's own text, null as nothing, anything else as page_json().
std::string as_text(const json& value);

}  // namespace lumora::runs
