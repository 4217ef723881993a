#pragma once
// What crosses between the page and the native side, for every transport
// (the desktop's webview and the devserver's HTTP): the byte marker and the
// answer envelope.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"

namespace lumora::shell {

// A byte array crossing as a one-member object {"__lumoraBytes": PAYLOAD}.
// The payload says where its bytes are; what it holds is the transport's
// (an id, an [offset, length] pair, or the bytes as numbers).
inline constexpr std::string_view kBytesMarker = "__lumoraBytes";

// True for a byte-array value (a binary json that is not raw JSON text).
bool is_byte_array(const json& value);

// The payload of `value` when it is a marker, else null.
const json* marker_payload(const json& value);

// `bytes` as a marker carrying them as an array of numbers.
void append_bytes_marker(std::string& out, std::span<const std::uint8_t> bytes);

// Turns the markers among `args`' top-level members into the bytes that
// `fetch` finds for their payload. A marker outside `byte_keys` fails with
// "unexpected byte upload", one `fetch` cannot resolve with "byte upload not
// found", both naming the argument and `command`.
using FetchBytes = std::function<std::optional<std::vector<std::uint8_t>>(const json& payload)>;
Status claim_markers(json& args, std::span<const std::string_view> byte_keys, std::string_view command,
                     const FetchBytes& fetch);

// The answer envelope: {"ok":true,"value":V} or {"ok":false,"error":MESSAGE},
// led by "ticket":N for an answer that comes after its call returned. With
// `mark_bytes` a byte-array value goes as a marker carrying its numbers. As
// pieces, so a large value's text is moved in, not copied.
std::vector<std::string> answer_pieces(Result<json> result, std::optional<std::uint64_t> ticket = std::nullopt,
                                       bool mark_bytes = false);
std::string answer_text(Result<json> result, std::optional<std::uint64_t> ticket = std::nullopt,
                        bool mark_bytes = false);
// {"ticket":N}: the answer follows under this ticket.
std::string ticket_text(std::uint64_t ticket);

}  // namespace lumora::shell
