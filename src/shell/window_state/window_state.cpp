/*
 * Converts window states to and from JSON text and keeps them in a file. Loading goes through
 * parse_window_states, which drops what it cannot use instead of failing, so a damaged file costs
 * remembered windows but no error. Saving goes through window_states_text and reports a failed
 * write.
 */
#include "shell/window_state/window_state.h"

#include <fstream>
#include <sstream>

#include "base/json_text.h"
#include "base/write_whole.h"

namespace lumora::shell {
namespace {

// Larger than any screen, small enough that GTK takes it.
constexpr int kMaxExtent = 16384;

std::optional<int> int_member(const json& obj, const char* key, int lo, int hi) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  // The range is tested before the value is narrowed, so 5000000000 is rejected rather than cut
  // down to some other int.
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_member(const json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates out;
  auto doc = json_text::parse(text);
  if (!doc || !doc->is_object()) return out;
  for (const auto& [label, entry] : doc->items()) {
    if (!entry.is_object()) continue;
    auto w = int_member(entry, "width", 1, kMaxExtent);
    auto h = int_member(entry, "height", 1, kMaxExtent);
    // The size is the one required part: a width of 0 or 16385, or none, drops the whole entry.
    // The flags fall back to defaults instead.
    if (!w || !h) continue;
    WindowState s;
    s.width = *w;
    s.height = *h;
    s.x = int_member(entry, "x", -kMaxExtent, kMaxExtent);
    s.y = int_member(entry, "y", -kMaxExtent, kMaxExtent);
    // A position counts only as a pair. If x reads but y is missing or out of range, both are
    // cleared.
    if (!s.x || !s.y) s.x = s.y = std::nullopt;
    s.maximized = bool_member(entry, "maximized", false);
    s.visible = bool_member(entry, "visible", true);
    s.decorated = bool_member(entry, "decorated", true);
    s.fullscreen = bool_member(entry, "fullscreen", false);
    out.emplace(label, s);
  }
  return out;
}

std::string window_states_text(const WindowStates& states) {
  json doc = json::object();
  for (const auto& [label, s] : states) {
    json e = {{"width", s.width},         {"height", s.height},       {"maximized", s.maximized},
              {"visible", s.visible},     {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
    // Written only as a pair, to match what parse_window_states accepts.
    if (s.x && s.y) {
      e["x"] = *s.x;
      e["y"] = *s.y;
    }
    doc[label] = std::move(e);
  }
  return json_text::to_text(doc);
}

WindowStates load_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that does not open gives an empty map, as on a first start.
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return parse_window_states(buf.str());
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  auto written = write_file_whole(file, window_states_text(states));
  if (!written) return fail("Could not write " + file.string() + ": " + written.error());
  return {};
}

}  // namespace lumora::shell
