// The window-state file and the script text the shell evaluates in the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/bridge/page_scripts.h"
#include "shell/window_state/window_state.h"

namespace fs = std::filesystem;
using namespace lumora;
using namespace lumora::shell;

namespace {

// Pairs a filled-in state, including a negative coordinate, with a default one, so both kinds of
// value must survive. The process id in the file name keeps parallel runs apart, and the load
// after the removal shows that a missing file reads as no states.
TEST(ShellWindowState, RoundTripsAllSixAspects) {
  WindowStates states;
  states["main"] = WindowState{1024, 700, 40, -20, true, false, false, true};
  states["other"] = WindowState{};
  auto text = window_states_text(states);
  EXPECT_EQ(parse_window_states(text), states) << text;

  const fs::path file = fs::temp_directory_path() / ("lumora-ws-" + std::to_string(::getpid()) + ".json");
  ASSERT_TRUE(save_window_states(file, states));
  EXPECT_EQ(load_window_states(file), states);
  fs::remove(file);
  EXPECT_TRUE(load_window_states(file).empty());
}

TEST(ShellWindowState, DropsWhatDoesNotReadAsAState) {
  // Each row gives a text and how many entries must survive it. A bad width or height costs the
  // whole entry, while a bad neighbour or a lone x leaves "main" in place.
  struct Case {
    const char* text;
    std::size_t entries;
  } cases[] = {
      {"", 0},
      {"not json", 0},
      {"[1]", 0},
      {R"({"main":{"width":800}})", 0},
      {R"({"main":{"width":0,"height":600}})", 0},
      {R"({"main":{"width":800,"height":"600"}})", 0},
      {R"({"main":{"width":99999999,"height":600}})", 0},
      {R"({"main":{"width":800,"height":600}, "x": 3})", 1},
      {R"({"main":{"width":800,"height":600,"x":5}})", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_states(c.text).size(), c.entries) << c.text;
  // A position needs both coordinates; missing flags take their defaults.
  auto s = parse_window_states(R"({"main":{"width":640,"height":480,"x":5,"maximized":"yes"}})").at("main");
  // The text has x = 5 but no y, so x is discarded; "yes" is not a boolean, so maximized falls
  // back to false.
  EXPECT_FALSE(s.x);
  EXPECT_FALSE(s.maximized);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.decorated);
}

TEST(ShellPageScripts, EventPayloadsTravelAsDataNeverAsCode) {
  const char* payloads[] = {
      "');window.__pwned=1;('",
      "\");window.__pwned=1;(\"",
      "</script><script>window.__pwned=1</script>",
      "`${window.__pwned=1}`",
      "\u2028\u2029 line separators",
      "\\\"\\\\ backslashes",
  };
  for (const char* p : payloads) {
    // The payload doubles as the event name, so both fields carry the awkward text.
    const std::string script = event_dispatch_script(p, json{{"text", p}});
    const std::string open = "JSON.parse(";
    auto start = script.find(open);
    ASSERT_NE(start, std::string::npos) << script;
    start += open.size();
    // Searching from the back finds the script's own ending even if a payload held the same
    // characters.
    const auto end = script.rfind(")}));");
    ASSERT_NE(end, std::string::npos) << script;
    // The argument is exactly one JSON string literal, in ASCII...
    const std::string literal = script.substr(start, end - start);
    // Plain char may be signed, and bytes from 0x80 up would then be negative and pass.
    for (unsigned char c : literal) ASSERT_LT(c, 0x80) << script;
    // Parsing fails on trailing characters, so a payload that closed the literal early is caught
    // here. The result is itself JSON text, hence the second parse.
    auto text = json::parse(literal);
    ASSERT_TRUE(text.is_string()) << literal;
    // ... holding the detail unchanged.
    auto detail = json::parse(text.get<std::string>());
    EXPECT_EQ(detail, (json{{"event", p}, {"payload", {{"text", p}}}})) << p;
    // Nothing outside the literal depends on the payload.
    EXPECT_EQ(script.substr(0, start), "window.dispatchEvent(new CustomEvent('lumora:event', {detail: JSON.parse(");
  }
}

}  // namespace
