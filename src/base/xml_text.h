#pragma once
// Text written into XML documents. XML 1.0 has no way to carry most control
// characters, so they are dropped rather than escaped; invalid UTF-8 becomes
// U+FFFD. Whatever a model answered, the document stays well-formed.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

// Appends `text` escaped for element content (`attribute` false) or for a
// double-quoted attribute value. Carriage returns, and in attributes tabs and
// line feeds, are written as character references so a parser keeps them.
// Safe to call from any thread.
void append_xml_escaped(std::string& out, std::string_view text, bool attribute = false);

// The longest prefix of `text` holding at most `max_bytes` bytes that does
// not end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace lumora
