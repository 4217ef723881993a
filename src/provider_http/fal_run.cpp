/*
 * Turns a chat into one fal run and the JSON reply into readable lines. fal_request reduces the
 * messages to a prompt and merges the parameters into the body; chat_fal posts that, parses the
 * reply, formats it and returns the text together with the raw body. A blank prompt or an address
 * that does not parse fails before anything is sent. No state is kept between calls.
 */
#include "provider_http/fal_run.h"

#include <algorithm>

#include "base/text.h"
#include "provider_http/provider_kind.h"
#include "provider_http/provider_request.h"
#include "provider_http/studio_members.h"
#include "http/url_parts.h"

namespace lumora::provider_http {
namespace {

// Bounds the recursion over a reply: the walk starts at depth 0, so levels 0 to 12 are read and
// anything nested deeper is dropped.
constexpr int kMaxLineDepth = 13;
// Counted in bytes, not characters; the ellipsis added to a cut line comes on top.
constexpr std::size_t kMaxLineBytes = 4000;

bool is_blank(std::string_view s) { return trim_unicode_space(s).empty(); }


// A Base64 data address without its payload ("data:image/png;base64,…"); any
// other text unchanged. The bytes travel in the raw reply, from which the
// media are taken; in the text they would only be stored again with every
// saved result.
std::string without_payload(std::string_view v) {
  if (!v.starts_with("data:")) return std::string(v);
  const std::size_t comma = v.find(',');
  // Only the part before the first comma is tested, so "data:text/plain,hi" keeps its text.
  if (comma == std::string_view::npos || !v.substr(0, comma).ends_with(";base64")) return std::string(v);
  return std::string(v.substr(0, comma + 1)) + "\u2026";
}

bool is_media_endpoint(std::string_view model_id) {
  std::string id = ascii_lower(model_id);
  return id.find("/edit") != std::string::npos || id.find("image-to-image") != std::string::npos;
}

// Later writes win: members of "input" go in first, top-level parameters replace them, and the
// prompt replaces both. {"input":{"seed":1},"seed":2} sends seed 2.
json fal_body(const ChatInput& in, const std::string& prompt) {
  json body = json::object();
  const json& p = in.parameters;
  if (p.is_object()) {
    auto input = p.find("input");
    if (input != p.end() && input->is_object()) {
      for (const auto& [name, value] : input->items()) body[name] = value;
    }
    for (const auto& [name, value] : p.items()) {
      if (name != "model" && name != "input" && name != "messages") body[name] = value;
    }
  }
  // Nested "input" objects are flattened without overriding what is set.
  for (;;) {
    auto it = body.find("input");
    if (it == body.end() || !it->is_object()) break;
    // Moved out and erased before the merge, because the nested object may hold an "input" of its
    // own, which contains() would otherwise skip. Each pass strips one level, so the loop ends; an
    // "input" that is not an object stays in the body.
    json nested = std::move(*it);
    body.erase("input");
    for (const auto& [name, value] : nested.items()) {
      if (!body.contains(name)) body[name] = value;
    }
  }
  keep_studio_members_out(body, EffortSpelling::None);
  // Runs after the flattening, so that media fields lifted out of a nested "input" are renamed
  // too.
  remap_fal_media_fields_for_model(body, in.model_id);
  body["prompt"] = prompt;
  return body;
}

}  // namespace

// Joins the string contents of the user messages with a blank line between them. Without such a
// message the last message's string content serves, whatever its role; content given as an array
// of parts is not read.
std::string messages_to_fal_prompt(const json& messages) {
  if (!messages.is_array() || messages.empty()) return {};
  std::string joined;
  bool any = false;
  for (const json& m : messages) {
    if (!m.is_object()) continue;
    auto role = m.find("role");
    auto content = m.find("content");
    if (role != m.end() && role->is_string() && *role == "user" && content != m.end() && content->is_string()) {
      if (any) joined += "\n\n";
      joined += content->get_ref<const std::string&>();
      // A flag instead of a test for empty text: a user message holding "" still counts and keeps
      // the fallback from being used.
      any = true;
    }
  }
  if (any) return joined;
  const json& last = messages.back();
  if (last.is_object()) {
    auto content = last.find("content");
    if (content != last.end() && content->is_string()) return content->get<std::string>();
  }
  return {};
}

// Renames "images" first, replacing an "image_urls" already there, then appends "image". With
// images ["a"] and image "b" the body ends up with image_urls ["a","b"]. Other model ids leave the
// body untouched.
void remap_fal_media_fields_for_model(json& body, std::string_view model_id) {
  if (!is_media_endpoint(model_id) || !body.is_object()) return;
  if (auto it = body.find("images"); it != body.end()) {
    json images = std::move(*it);
    body.erase("images");
    body["image_urls"] = std::move(images);
  }
  if (auto it = body.find("image"); it != body.end()) {
    json image = std::move(*it);
    body.erase("image");
    auto urls = body.find("image_urls");
    if (urls == body.end()) {
      body["image_urls"] = json::array({std::move(image)});
    } else if (urls->is_array()) {
      urls->push_back(std::move(image));
    } else {
      // A lone value is wrapped so that both survive: "a" and then "b" become ["a","b"].
      json single = std::move(*urls);
      body["image_urls"] = json::array({std::move(single), std::move(image)});
    }
  }
}

// Appends to lines and never clears it. Strings are the leaves; numbers, booleans and null add
// nothing, and an object is searched only under the names listed below.
void collect_fal_lines(const json& value, std::vector<std::string>& lines, int depth) {
  if (depth >= kMaxLineDepth) return;
  if (value.is_string()) {
    // The payload goes before the length is measured, so a large inline image becomes one short
    // line instead of a cut one.
    const std::string s = without_payload(value.get_ref<const std::string&>());
    if (s.size() <= kMaxLineBytes) {
      if (!is_blank(s)) lines.push_back(s);
      return;
    }
    // s is longer than the limit here, so s[cut] exists. The loop steps back over UTF-8
    // continuation bytes: a three-byte character starting at 3999 moves the cut from 4000 to 3999
    // and is left out whole.
    std::size_t cut = kMaxLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    lines.push_back(s.substr(0, cut) + "\u2026");
    return;
  }
  if (value.is_array()) {
    for (const json& e : value) collect_fal_lines(e, lines, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  for (const char* name : {"text", "content", "message", "caption", "description"}) {
    if (auto it = value.find(name); it != value.end()) collect_fal_lines(*it, lines, depth + 1);
  }
  for (const char* name : {"url", "uri", "href", "image_url", "video_url", "audio_url", "file_url"}) {
    auto it = value.find(name);
    if (it == value.end() || !it->is_string()) continue;
    const std::string& v = it->get_ref<const std::string&>();
    // Relative addresses and other schemes are passed over.
    if (v.starts_with("http://") || v.starts_with("https://") || v.starts_with("data:")) {
      lines.push_back(std::string(name) + ": " + without_payload(v));
    }
  }
  for (const auto& [name, member] : value.items()) {
    bool listed = name == "outputs" || name == "images" || name == "videos" || name == "audios" || name == "files";
    if (listed && member.is_array()) {
      for (const json& e : member) collect_fal_lines(e, lines, depth + 1);
    }
  }
}

// Unwraps one envelope at most: the first of the three names present becomes the root, even if it
// yields no lines.
std::string format_fal_output(const json& reply) {
  const json* root = &reply;
  if (reply.is_object()) {
    for (const char* name : {"data", "output", "result"}) {
      if (auto it = reply.find(name); it != reply.end()) {
        root = &*it;
        break;
      }
    }
  }
  std::vector<std::string> lines;
  collect_fal_lines(*root, lines, 0);
  // Falls back to the whole reply, not just the root. The replace handler substitutes invalid
  // UTF-8, where the default one would throw.
  if (lines.empty()) return reply.dump(2, ' ', false, json::error_handler_t::replace);
  // std::unique drops only neighbouring duplicates, hence the sort; lines therefore come out in
  // byte order, not in the order of the reply.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += lines[i];
  }
  return out;
}

Result<FalRequest> fal_request(const BuildSettings& settings, const ChatInput& in) {
  std::string prompt = messages_to_fal_prompt(in.messages);
  if (is_blank(prompt)) return fail("Prompt is empty.");
  std::string_view path = trim_unicode_space(in.model_id);
  while (path.starts_with('/')) path.remove_prefix(1);
  // The path is appended as it stands, with its leading slashes gone, so falRunBase has to end
  // with the separator.
  return FalRequest{settings.falRunBase + std::string(path), fal_body(in, prompt)};
}

Result<ChatCompletionResult> chat_fal(const http::Client& client, const BuildSettings& settings,
                                      const ChatInput& input, const std::string& key) {
  LU_ASSIGN_OR_RETURN(auto request, fal_request(settings, input));
  // Only http and https run addresses are ever requested.
  if (auto parts = http::parse_url_parts(request.url); !parts) {
    return fail("error sending request for url (" + http::redact_url(request.url) + "): " + parts.error());
  }
  http::Request sent{"POST", request.url, {{"Authorization", "Key " + key}, {"Content-Type", "application/json"}},
                     body_text(request.body), input.cancel, 64 * http::kMiB};  // media may come inline
  sent.outcome = input.outcome;
  auto response = client.send(sent);
  if (!response) return std::move(response).take_error();
  if (!is_success(response->status)) return fail(status_failure("fal request failed (", *response, sent));
  std::string text;
  {
    // The parsed form is the largest copy of a reply; it goes before the
    // answer is built.
    auto parsed = json_text::parse(response->body);
    if (!parsed) return fail("Invalid JSON: " + parsed.error());
    text = format_fal_output(*parsed);
  }
  return ChatCompletionResult{std::move(text), whole_millis(response->latency), std::move(response->body)};
}

}  // namespace lumora::provider_http
