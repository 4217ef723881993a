#pragma once
// The default answers of the fake providers: documented reply shapes whose
// texts echo the model id and the last user message ("echo from MODEL: TEXT").

#include <optional>
#include <string>

#include "fake_server.h"

namespace lumora::fakes {

struct DefaultReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// `origin` is "http://127.0.0.1:PORT", used for media addresses.
DefaultReply default_reply(const RecordedRequest& request, const std::string& origin);

std::string echo_text(const std::string& model, const std::string& last_user_text);

}  // namespace lumora::fakes
