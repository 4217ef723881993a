#pragma once
// Streamed chat replies of the fake providers, in each family's documented
// server-sent events: OpenAI-compatible "data:" chunks ending in [DONE],
// Anthropic's message and content-block events, Gemini's stream of
// GenerateContentResponses (":streamGenerateContent?alt=sse") and Cohere's
// v2 chat events. The text is the default reply's, in five pieces.

#include <optional>
#include <string>
#include <vector>

#include "fake_server.h"

namespace lumora::fakes {

// How streamed replies are sent; set with "/__control/stream".
struct StreamMode {
  int piece_ms = 0;     // wait before each piece of text
  int fail_after = -1;  // after this many pieces, the family's error event ends the reply
  int drop_after = -1;  // after this many pieces, the connection is dropped

  // {"pieceMs", "failAfter", "dropAfter"}; absent members keep their defaults.
  static StreamMode from_json(const json& j);
};

struct StreamedReply {
  std::vector<std::string> head;    // events before the text
  std::vector<std::string> pieces;  // one event per piece of text
  std::vector<std::string> tail;    // usage and the end of the stream
  std::string error;                // the family's error event
};

// The reply to a chat request that asks for a stream; none for any other.
std::optional<StreamedReply> streamed_reply(const RecordedRequest& request);

}  // namespace lumora::fakes
