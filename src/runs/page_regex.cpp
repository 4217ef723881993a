#include "runs/page_regex.h"

#include <pthread.h>

#include <regex>
#include <string>

namespace lumora::runs {
namespace {

// Thread stacks are reserved, not committed: only the pages a match touches
// cost memory.
constexpr std::size_t kStackBytes = 256u * 1024 * 1024;

struct Flags {
  bool icase = false;
  bool multiline = false;
  bool dot_all = false;
  bool sticky = false;
};

bool read_flags(std::string_view letters, Flags& out) {
  std::string seen;
  for (char c : letters) {
    if (std::string_view("dgimsuvy").find(c) == std::string_view::npos) return false;
    if (seen.find(c) != std::string::npos) return false;
    seen += c;
    if (c == 'i') out.icase = true;
    if (c == 'm') out.multiline = true;
    if (c == 's') out.dot_all = true;
    if (c == 'y') out.sticky = true;
  }
  return !(seen.find('u') != std::string::npos && seen.find('v') != std::string::npos);
}

// std::regex has no dot-all mode: a dot outside a class becomes [\s\S].
std::string with_dot_all(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      out += pattern[++i];
    } else if (in_class) {
      out += c;
      if (c == ']') in_class = false;
    } else if (c == '[') {
      out += c;
      in_class = true;
    } else {
      out += c == '.' ? std::string_view("[\\s\\S]") : std::string_view(&c, 1);
    }
  }
  return out;
}

struct Job {
  std::string pattern;
  Flags flags;
  std::string_view subject;
  RegexTest result = RegexTest::TooLong;
};

bool search(const std::regex& re, std::string_view subject, bool continuous) {
  auto mode = continuous ? std::regex_constants::match_continuous : std::regex_constants::match_default;
  return std::regex_search(subject.data(), subject.data() + subject.size(), re, mode);
}

RegexTest run(const Job& job) {
  auto syntax = std::regex::ECMAScript;
  if (job.flags.icase) syntax |= std::regex::icase;
  if (job.flags.multiline) syntax |= std::regex::multiline;
  // The breadth-first engine keeps its depth to the pattern's size, not the
  // subject's; it refuses back-references.
  auto polynomial = syntax | std::regex_constants::__polynomial;
  try {
    std::regex probe(job.pattern, polynomial);
  } catch (const std::regex_error&) {
    try {
      std::regex backtracking(job.pattern, syntax);
      if (job.subject.size() > kMaxBackrefSubject) return RegexTest::TooLong;
      return search(backtracking, job.subject, job.flags.sticky) ? RegexTest::Match : RegexTest::NoMatch;
    } catch (const std::regex_error&) {
      return RegexTest::Invalid;
    }
  }
  if (job.flags.sticky) {
    std::regex re(job.pattern, polynomial);
    return search(re, job.subject, true) ? RegexTest::Match : RegexTest::NoMatch;
  }
  // One pass with a lazy lead-in instead of a fresh pass from every offset.
  std::regex anywhere("[\\s\\S]*?(?:" + job.pattern + ")", polynomial);
  return search(anywhere, job.subject, true) ? RegexTest::Match : RegexTest::NoMatch;
}

void* run_on_thread(void* arg) noexcept {
  auto* job = static_cast<Job*>(arg);
  try {
    job->result = run(*job);
  } catch (const std::regex_error&) {
    job->result = RegexTest::Invalid;
  } catch (...) {
    job->result = RegexTest::TooLong;
  }
  return nullptr;
}

}  // namespace

RegexTest regex_test(std::string_view pattern, std::string_view flags, std::string_view subject) {
  Job job;
  if (!read_flags(flags, job.flags)) return RegexTest::Invalid;
  try {
    job.pattern = job.flags.dot_all ? with_dot_all(pattern) : std::string(pattern);
  } catch (...) {
    return RegexTest::TooLong;
  }
  job.subject = subject;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return RegexTest::TooLong;
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kStackBytes) == 0 &&
                 pthread_create(&thread, &attr, run_on_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return RegexTest::TooLong;
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace lumora::runs
