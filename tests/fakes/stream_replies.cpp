/*
 * Turns the default chat reply into the server-sent events of the family that the request path
 * points to. streamed_reply decides whether a stream was asked for, cuts the text with five_pieces
 * and hands the pieces to one builder per family. Each builder returns the events as finished
 * strings, sorted into head, pieces, tail and one error event. Nothing is sent or delayed here:
 * the sender goes through those parts and applies StreamMode, which is why each piece of text must
 * stay one entry in pieces.
 */
#include "stream_replies.h"

#include "provider_replies.h"

namespace lumora::fakes {
namespace {

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The blank line ends the event. dump() without indentation escapes line breaks inside strings, so
// the JSON stays on a single "data:" line.
std::string data(const json& j) { return "data: " + j.dump() + "\n\n"; }
std::string event(const char* name, const json& j) { return std::string("event: ") + name + "\n" + data(j); }

// Five pieces of about equal length, cut on UTF-8 character boundaries.
std::vector<std::string> five_pieces(const std::string& text) {
  // The cuts respect characters because dump() throws on invalid UTF-8, which half a character
  // would be. The result has five entries even for a short text: an empty text gives five empty
  // strings, and "é" (two bytes) gives two empty pieces, the letter, then two more empty ones.
  std::vector<std::string> out;
  std::size_t from = 0;
  for (int i = 1; i <= 5; ++i) {
    // A text of 7 bytes is cut at 1, 2, 4, 5 and 7. The loop below moves a cut that falls inside a
    // character forward to the next one, so cuts never go backwards and the pieces joined give the
    // text again.
    std::size_t to = i == 5 ? text.size() : text.size() * i / 5;
    while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
    out.push_back(text.substr(from, to - from));
    from = to;
  }
  return out;
}

StreamedReply openai_stream(const json& req, const std::vector<std::string>& pieces) {
  const std::string model = req.value("model", "");
  // Each chunk repeats the same id, creation time and model; just the choices differ, and usage is
  // added afterwards where it belongs.
  auto chunk = [&](json choices) {
    return json{{"id", "chatcmpl-fake"}, {"object", "chat.completion.chunk"}, {"created", 1700000000},
                {"model", model}, {"choices", std::move(choices)}};
  };
  auto choice = [](json delta, json finish) {
    return json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}});
  };
  const json usage{{"prompt_tokens", 5}, {"completion_tokens", 7}, {"total_tokens", 12}};
  StreamedReply r;
  // The opening chunk carries the role with empty content, so the text chunks after it need
  // nothing but content.
  r.head.push_back(data(chunk(choice({{"role", "assistant"}, {"content", ""}}, nullptr))));
  for (const auto& p : pieces) r.pieces.push_back(data(chunk(choice({{"content", p}}, nullptr))));
  json last = chunk(choice(json::object(), "stop"));
  // The type is checked before value() is called, since value() throws on anything but an object.
  // A null stream_options therefore counts as not asked for.
  const bool asked = req.contains("stream_options") && req["stream_options"].is_object() &&
                     req["stream_options"].value("include_usage", false);
  // Asked for, usage comes in a chunk of its own with no choices; providers
  // without the option (Mistral, OpenRouter) put it on the last chunk.
  if (asked) {
    r.tail.push_back(data(last));
    json only = chunk(json::array());
    only["usage"] = usage;
    r.tail.push_back(data(only));
  } else {
    last["usage"] = usage;
    r.tail.push_back(data(last));
  }
  r.tail.push_back("data: [DONE]\n\n");
  // An error object in place of choices, and no [DONE] with it: that marker is part of tail.
  r.error = data({{"error", {{"message", "The server had an error while processing your request."},
                             {"type", "server_error"}, {"param", nullptr}, {"code", nullptr}}}});
  return r;
}

StreamedReply anthropic_stream(const json& req, const std::vector<std::string>& pieces) {
  StreamedReply r;
  // The input count is given here and the final output count in message_delta, so a client has to
  // combine the two events to get the full usage of 5 and 7.
  r.head.push_back(event("message_start",
                         {{"type", "message_start"},
                          {"message", {{"id", "msg_fake"}, {"type", "message"}, {"role", "assistant"},
                                       {"model", req.value("model", "")}, {"content", json::array()},
                                       {"stop_reason", nullptr}, {"stop_sequence", nullptr},
                                       {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}}));
  r.head.push_back(event("content_block_start", {{"type", "content_block_start"}, {"index", 0},
                                                 {"content_block", {{"type", "text"}, {"text", ""}}}}));
  r.head.push_back(event("ping", {{"type", "ping"}}));
  // The deltas carry index 0, the block that content_block_start opened and content_block_stop
  // closes. Head, pieces and tail have to be sent in that order for the block to be well formed.
  for (const auto& p : pieces) {
    r.pieces.push_back(event("content_block_delta", {{"type", "content_block_delta"}, {"index", 0},
                                                     {"delta", {{"type", "text_delta"}, {"text", p}}}}));
  }
  r.tail.push_back(event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
  r.tail.push_back(event("message_delta", {{"type", "message_delta"},
                                           {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                           {"usage", {{"output_tokens", 7}}}}));
  r.tail.push_back(event("message_stop", {{"type", "message_stop"}}));
  r.error = event("error", {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}});
  return r;
}

StreamedReply gemini_stream(const std::vector<std::string>& pieces) {
  StreamedReply r;
  // Head and tail stay empty: each event is a complete response object, and the last piece also
  // carries the finish reason. There is no closing event, so the stream just ends.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    json candidate{{"content", {{"role", "model"}, {"parts", json::array({{{"text", pieces[i]}}})}}}, {"index", 0}};
    if (last) candidate["finishReason"] = "STOP";
    // The count runs 1, 2, 3, 4 and then 7 for five pieces, with totals from 6 up to 12. A client
    // that adds the counts up instead of keeping the last one gets a wrong number.
    const int out = last ? 7 : static_cast<int>(i) + 1;
    r.pieces.push_back(data({{"candidates", json::array({candidate})},
                             {"usageMetadata", {{"promptTokenCount", 5}, {"candidatesTokenCount", out},
                                                {"totalTokenCount", 5 + out}}}}));
  }
  r.error = data({{"error", {{"code", 500}, {"message", "An internal error has occurred."}, {"status", "INTERNAL"}}}});
  return r;
}

StreamedReply cohere_stream(const std::vector<std::string>& pieces) {
  StreamedReply r;
  r.head.push_back(event("message-start", {{"id", "cohere-fake"}, {"type", "message-start"},
                                           {"delta", {{"message", {{"role", "assistant"}, {"content", json::array()},
                                                                   {"tool_plan", ""}, {"tool_calls", json::array()},
                                                                   {"citations", json::array()}}}}}}));
  r.head.push_back(event("content-start", {{"type", "content-start"}, {"index", 0},
                                           {"delta", {{"message", {{"content", {{"type", "text"}, {"text", ""}}}}}}}}));
  for (const auto& p : pieces) {
    r.pieces.push_back(event("content-delta", {{"type", "content-delta"}, {"index", 0},
                                               {"delta", {{"message", {{"content", {{"text", p}}}}}}}}));
  }
  r.tail.push_back(event("content-end", {{"type", "content-end"}, {"index", 0}}));
  // Billed and processed input differ on purpose, 5 against 11, so a test can tell which of the
  // two a client reads.
  r.tail.push_back(event("message-end",
                         {{"type", "message-end"},
                          {"delta", {{"finish_reason", "COMPLETE"},
                                     {"usage", {{"billed_units", {{"input_tokens", 5}, {"output_tokens", 7}}},
                                                {"tokens", {{"input_tokens", 11}, {"output_tokens", 7}}}}}}}}));
  // Failure has the same event name as a normal end; finish_reason is what tells them apart.
  r.error = event("message-end", {{"type", "message-end"},
                                  {"delta", {{"finish_reason", "ERROR"}, {"error", "internal server error"}}}});
  return r;
}

}  // namespace

StreamMode StreamMode::from_json(const json& j) {
  StreamMode m;
  if (!j.is_object()) return m;
  // A missing member takes the given default, but one of the wrong type, such as a string, makes
  // value() throw. For the two limits -1 means off, since 0 is a valid number of pieces.
  m.piece_ms = j.value("pieceMs", 0);
  m.fail_after = j.value("failAfter", -1);
  m.drop_after = j.value("dropAfter", -1);
  return m;
}

std::optional<StreamedReply> streamed_reply(const RecordedRequest& r) {
  if (r.method != "POST") return std::nullopt;
  const std::string& p = r.path;
  // Gemini is handled before the body is read because its path alone asks for a stream; there is
  // no "stream" member to look for.
  if (ends_with(p, ":streamGenerateContent")) return gemini_stream(five_pieces(chat_reply_text(r)));
  json req = r.body_json();
  // For the other families a missing "stream", false, or a body that is not an object means no
  // streamed reply.
  if (!req.is_object() || req.value("stream", false) != true) return std::nullopt;
  auto pieces = five_pieces(chat_reply_text(r));
  if (ends_with(p, "/chat/completions")) return openai_stream(req, pieces);
  if (ends_with(p, "/messages")) return anthropic_stream(req, pieces);
  if (ends_with(p, "/v2/chat") || ends_with(p, "/chat")) return cohere_stream(pieces);
  // Reached by a path of none of these families, such as one under /fal-run/, even when its body
  // asks for a stream.
  return std::nullopt;
}

}  // namespace lumora::fakes
