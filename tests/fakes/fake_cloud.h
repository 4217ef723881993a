#pragma once
// The maker's cloud service, faked: desktop sign-in sessions, session checks
// with cookie credentials, the lab assistant and telemetry, under the path
// prefix "/cloud/v1/lumora" of the fake server (so `cloudApiBase` is
// ORIGIN + kCloudPrefix).
//
// A sign-in session stays pending until its login page (the session's
// `loginUrl`, "/cloud/login?session=ID") is visited or a test completes it;
// a plan set beforehand scripts what the polls of the next sessions answer
// instead. Completing hands over a fresh access and refresh token for the
// configured user; the first poll that sees it answers "completed", later
// ones 404, as the real service treats a used session.
//
// Controls (POST unless said, JSON bodies) under "/__control/cloud/":
//   plan      {"polls": ["pending", "completed" | "expired" | "consumed" |
//              "error" | "no-token", ...]}  answers of each poll of the
//              sessions opened from now on, in order; the last one repeats
//   complete  {"sessionId"?}   completes that session (default: the newest)
//   user      {...}            the user object verify answers with
//   verifyShape {"shape": "top" | "data"}  where verify puts its answer
//   revoke    {"refreshTokens"?: bool}  every access token stops working;
//                              refresh tokens too when asked
//   lab       {"operation", "status", "body", "times"?}  the next answers
//              of one lab-assistant operation
//   state     GET              {batches, events, erases, sessions, labCalls}
// Reset of the server forgets all of it.
//
// Every answer allows any origin (the page calls erase itself).

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_server.h"
#include "provider_replies.h"

namespace lumora::fakes {

inline constexpr const char* kCloudPrefix = "/cloud/v1/lumora";

class FakeCloud {
 public:
  FakeCloud() { reset(); }
  static bool owns(const std::string& path);
  static bool owns_control(const std::string& path);

  DefaultReply answer(const RecordedRequest& request, const std::string& origin);
  DefaultReply control(const RecordedRequest& request);
  json state() const;
  void reset();

  // The same controls from native tests.
  void plan(std::vector<std::string> polls);
  void complete(const std::string& session_id = "");
  void set_user(json user);
  void revoke_access_tokens();
  void revoke_refresh_tokens();

 private:
  struct Session {
    std::string id;
    std::string mode;
    std::vector<std::string> plan;
    std::size_t polls = 0;
    std::string state = "pending";  // pending, completed, consumed
    std::string access_token;
    std::string refresh_token;
  };
  struct LabReply {
    int status = 200;
    std::string body;
    int times = -1;
  };

  // All below protected by mu_.
  DefaultReply poll(const std::string& id);
  void complete_locked(Session& s);
  bool valid_access(const RecordedRequest& request) const;

  mutable std::mutex mu_;
  std::vector<Session> sessions_;
  std::vector<std::string> plan_;
  json user_;
  std::string verify_shape_ = "top";
  std::map<std::string, bool> access_tokens_;  // token → still valid
  std::map<std::string, bool> refresh_tokens_;
  std::map<std::string, std::vector<LabReply>> lab_;
  json batches_ = json::array();
  json erases_ = json::array();
  json lab_calls_ = json::array();
  int counter_ = 0;
};

// The value of cookie `name` in a "Cookie" header, or null when absent.
std::optional<std::string> cookie_value(const std::string& header, const std::string& name);

}  // namespace lumora::fakes
