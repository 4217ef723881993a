/*
 * Picks the prompt text out of a run's workspace JSON and shortens it to one line for lists;
 * missing or wrongly typed members are passed over, not reported.
 */
#include "db/history_prompt.h"

namespace lumora::db {
namespace {

constexpr std::size_t kPromptLineMax = 200;

bool is_line_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string prompt_of(const json& state) {
  if (!state.is_object()) return {};
  auto prompt = state.find("prompt");
  if (prompt != state.end() && prompt->is_string() && !prompt->get_ref<const std::string&>().empty()) {
    return prompt->get<std::string>();
  }
  auto variants = state.find("promptVariants");
  if (variants == state.end() || !variants->is_array()) return {};
  for (const json& v : *variants) {
    if (!v.is_object()) continue;
    auto text = v.find("text");
    if (text != v.end() && text->is_string() && !text->get_ref<const std::string&>().empty()) {
      return text->get<std::string>();
    }
  }
  return {};
}

std::string prompt_line(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t b = at, e = end;
    while (b < e && is_line_space(text[b])) ++b;
    while (e > b && is_line_space(text[e - 1])) --e;
    if (b < e) {
      std::string line = text.substr(b, e - b);
      if (line.size() > kPromptLineMax) {
        // line[cut] is the first byte to be dropped; while it is a UTF-8 continuation byte
        // (10xxxxxx), the cut would split a character and so moves back. A three-byte character at
        // 199 to 201 has such a byte at 200, so the cut ends at 199 and the whole character goes.
        std::size_t cut = kPromptLineMax;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
      }
      return line;
    }
    at = end + 1;
  }
  return {};
}

}  // namespace lumora::db
