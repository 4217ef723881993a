// Byte arrays that bypass the message channel.
#include <gtest/gtest.h>

#include "shell/bridge/bulk_bytes.h"

using namespace lumora;
using namespace lumora::shell;

namespace {

// The pattern makes shifted or cut data visible, which zeros would not. Values wrap at 256: index
// 37 holds 259 - 256 = 3.
json::binary_t bytes_of(std::size_t n) {
  json::binary_t b{std::vector<std::uint8_t>(n)};
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// Covers both sides of the limit: a result of kBulkThreshold bytes goes into the store, and one
// byte less stays in the message. Results that are not bytes pass through unchanged, however long
// they are.
TEST(ShellBulkBytes, ByteResultsBecomeMarkers) {
  BulkBytes store;
  enum Kind { Stashed, Inline, Unchanged };
  struct Case {
    json result;
    Kind kind;
  } cases[] = {
      {json::binary(bytes_of(kBulkThreshold)), Stashed},
      {json::binary(bytes_of(kBulkThreshold - 1)), Inline},
      {json::binary(bytes_of(0)), Inline},
      {json_text::raw(std::string(kBulkThreshold + 10, ' ') + "[1]"), Unchanged},
      {json("text"), Unchanged},
      {json::array({1, 2, 3}), Unchanged},
      // A long list answered as ready-made text is text, not bytes.
      {json_text::raw("[\"" + std::string(kBulkThreshold * 2, 'x') + "\"]"), Unchanged},
  };
  for (auto& c : cases) {
    // Kept as a copy, so that the expectations do not depend on what the call does to c.result.
    const json before = c.result;
    json out = stash_bulk_result(c.result, store);
    if (c.kind == Unchanged) {
      EXPECT_EQ(out, before) << before.dump().substr(0, 60);
      continue;
    }
    ASSERT_TRUE(out.is_object() && out.size() == 1) << out.dump().substr(0, 60);
    const json& inner = out[std::string(kBytesMarker)];
    if (c.kind == Inline) {
      // An inline result still holds the binary value under the marker, and its text form is a
      // plain JSON array.
      EXPECT_EQ(inner, before);
      EXPECT_EQ(json_text::to_text(out), "{\"__lumoraBytes\":" + json_text::to_text(before) + "}");
      EXPECT_EQ(json_text::to_text(before).substr(0, 1), "[");
      continue;
    }
    auto id = inner.get<std::string>();
    auto taken = store.take(id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, before.get_binary());
    // A second take with the same id must find nothing, so one stored result cannot be delivered
    // twice.
    EXPECT_FALSE(store.take(id)) << "taken twice";
  }
}

TEST(ShellBulkBytes, MarkersInArgumentsAreClaimedOnce) {
  BulkBytes store;
  const std::vector<std::string_view> byte_keys = {"bytes"};
  auto id = store.put(bytes_of(70000));
  json args = {{"relativePath", "a.bin"}, {"bytes", {{std::string(kBytesMarker), id}}}};
  // The call replaces the marker object in `args` with the bytes themselves, which the next two
  // checks rely on.
  ASSERT_TRUE(claim_bulk_args(args, byte_keys, store, "write_bytes_to_downloads"));
  ASSERT_TRUE(args["bytes"].is_binary());
  EXPECT_EQ(args["bytes"].get_binary(), bytes_of(70000));

  // The first case reuses `id`, so it only works after the successful claim above. The last one
  // puts a valid marker under a key that is not in byte_keys, which must be refused even though
  // its bytes are in the store.
  struct Case {
    const char* what;
    json args;
    const char* error;
  } cases[] = {
      {"claimed already", {{"bytes", {{std::string(kBytesMarker), id}}}}, "byte upload not found"},
      {"unknown id", {{"bytes", {{std::string(kBytesMarker), "nope"}}}}, "byte upload not found"},
      {"not a byte argument", {{"relativePath", {{std::string(kBytesMarker), store.put({1})}}}}, "unexpected"},
  };
  for (auto& c : cases) {
    auto r = claim_bulk_args(c.args, byte_keys, store, "write_bytes_to_downloads");
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    // The command's name must be in the message too, so that a failed claim can be traced to its
    // call.
    EXPECT_NE(r.error().find("write_bytes_to_downloads"), std::string::npos) << r.error();
  }
}

TEST(ShellBulkBytes, KeepsOnlyTheNewestUnclaimedEntries) {
  BulkBytes store;
  auto first = store.put({1});
  // With the first entry this makes 41 puts and no takes, well past the 16 allowed, so the oldest
  // must be gone.
  for (int i = 0; i < 40; ++i) store.put({2});
  EXPECT_LE(store.size(), 16u);
  EXPECT_FALSE(store.take(first));
}

// Both transports answer in one envelope, ok first, a late answer led by its
// ticket; a message with broken UTF-8 still makes valid JSON.
TEST(ShellWire, AnswerEnvelope) {
  // The expected answers are compared as text, so the order of the members counts: the ticket,
  // then ok, then the value or error. mark_bytes decides whether bytes are wrapped in the marker
  // or written as a bare array. In the broken UTF-8 case, the stray byte comes out as the
  // replacement character U+FFFD, the three bytes EF BF BD.
  const struct {
    const char* what;
    Result<json> result;
    std::optional<std::uint64_t> ticket;
    bool mark_bytes;
    const char* text;
  } cases[] = {
      {"value", json{{"b", 1}, {"a", 2}}, std::nullopt, false, R"({"ok":true,"value":{"a":2,"b":1}})"},
      {"null", json(nullptr), std::nullopt, false, R"({"ok":true,"value":null})"},
      {"error", fail("no \"way\""), std::nullopt, false, R"({"ok":false,"error":"no \"way\""})"},
      {"broken UTF-8", fail("bad \xff"), std::nullopt, false, "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD\"}"},
      {"late value", json("x"), 7, true, R"({"ticket":7,"ok":true,"value":"x"})"},
      {"late error", fail("gone"), 8, true, R"({"ticket":8,"ok":false,"error":"gone"})"},
      {"late bytes", json::binary({1, 2}), 9, true, R"({"ticket":9,"ok":true,"value":{"__lumoraBytes":[1,2]}})"},
      {"bytes in the plain contract", json::binary({1, 2}), std::nullopt, false, R"({"ok":true,"value":[1,2]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.result, c.ticket, c.mark_bytes), c.text) << c.what;
  // A ticket on its own carries no "ok" member, which sets it apart from a late answer.
  EXPECT_EQ(ticket_text(5), R"({"ticket":5})");
}

}  // namespace
