// Server-sent events read from a body that arrives in pieces of any size.

#include "http/sse.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora::http {
namespace {

// Passes the body on in slices of cut_every bytes, the last one possibly shorter, then calls
// finish(), which delivers an event still waiting for its blank line. cut_every must be at least
// 1, or the loop would not advance.
std::vector<std::pair<std::string, std::string>> read_in_pieces(const std::string& body, std::size_t cut_every) {
  std::vector<std::pair<std::string, std::string>> events;
  SseReader reader([&](const SseEvent& e) -> Status {
    events.emplace_back(e.name, e.data);
    return {};
  });
  for (std::size_t at = 0; at < body.size(); at += cut_every) {
    EXPECT_TRUE(reader.feed(std::string_view(body).substr(at, cut_every)).ok());
  }
  EXPECT_TRUE(reader.finish().ok());
  return events;
}

TEST(SseReader, SameEventsWhereverTheBodyIsCut) {
  using Events = std::vector<std::pair<std::string, std::string>>;
  // Each pair is event name and data. One space after the colon is dropped, so two leave "
  // spaced". "event: ping" without data gives no event, and its name does not carry over to the
  // next.
  const std::pair<std::string, Events> cases[] = {
      {"data: a\n\ndata: b\n\n", {{"", "a"}, {"", "b"}}},
      {"data: a\r\n\r\ndata: b\r\n\r\n", {{"", "a"}, {"", "b"}}},
      {"data: a\r\rdata:b\r\r", {{"", "a"}, {"", "b"}}},
      {"event: message_start\ndata: {\"x\":1}\n\n", {{"message_start", "{\"x\":1}"}}},
      {"data: one\ndata: two\n\n", {{"", "one\ntwo"}}},
      {": keep-alive\nid: 7\nretry: 10\ndata:  spaced\n\n", {{"", " spaced"}}},
      {"event: ping\n\ndata: [DONE]\n\n", {{"", "[DONE]"}}},
      {"data: last without blank line", {{"", "last without blank line"}}},
      {"data\n\n", {{"", ""}}},
  };
  for (const auto& [body, expected] : cases) {
    // A cut of 1 splits each CR LF pair across two feeds, which must still count as one line end.
    for (std::size_t cut = 1; cut <= body.size(); ++cut) {
      EXPECT_EQ(read_in_pieces(body, cut), expected) << body << " cut every " << cut;
    }
  }
}

TEST(SseReader, AFailingHandlerStopsTheReader) {
  int calls = 0;
  SseReader reader([&](const SseEvent& e) -> Status {
    ++calls;
    if (e.data == "bad") return fail("refused: " + e.data);
    return {};
  });
  // All three events arrive in one feed. The handler runs for "ok" and "bad", and feed returns its
  // error unchanged without delivering the third.
  auto r = reader.feed("data: ok\n\ndata: bad\n\ndata: never\n\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "refused: bad");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace lumora::http
