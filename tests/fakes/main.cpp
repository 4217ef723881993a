// lumora-fakes: the fake provider server as a standalone process, for tests
// that drive the application from outside (browser journeys).
//
//   lumora-fakes [--port N] [--refuse-unknown-members]
//
// N 0 or absent: a free port. The second option starts in the strict mode
// that answers 400 to undocumented members of chat bodies.
//
// The first line on standard output is "listening on http://127.0.0.1:PORT".
// It runs until it receives SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_server.h"

int main(int argc, char** argv) {
  int port = 0;
  bool strict = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--refuse-unknown-members") == 0) {
      strict = true;
    } else {
      std::fprintf(stderr, "usage: lumora-fakes [--port N] [--refuse-unknown-members]\n");
      return 2;
    }
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so only the wait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = lumora::fakes::FakeProviderServer::start(port);
  if (!server) {
    std::fprintf(stderr, "lumora-fakes: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  server->refuse_unknown_members(strict);
  std::printf("listening on %s\n", server->base_url().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}
