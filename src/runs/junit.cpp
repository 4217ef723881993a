#include "runs/junit.h"

#include <cstdio>

#include "base/xml_text.h"

namespace lumora::runs {
namespace {

// A case's output beyond this goes unreported; CI pages choke on megabytes a case.
constexpr std::size_t kMaxSystemOut = 64 * 1024;
// The part of the output a failure's text repeats, to read beside the rule.
constexpr std::size_t kFailureExcerpt = 1024;

constexpr std::string_view kSkipped = "Stopped before it answered";

std::string seconds(double s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", s > 0 ? s : 0.0);
  return buf;
}

struct Counts {
  std::size_t failures = 0, errors = 0, skipped = 0;
};

Counts count(const std::vector<CellResult>& results) {
  Counts c;
  for (const auto& r : results) {
    if (r.status == "failed") {
      ++c.errors;
    } else if (r.status != "completed") {
      ++c.skipped;
    } else if (r.eval) {
      for (const auto& rule : r.eval->results) c.failures += rule.passed ? 0 : 1;
    }
  }
  return c;
}

std::string case_name(const CellResult& r) {
  std::string name = r.model_label.empty() ? r.model_key : r.model_label;
  if (r.row_index) name += " \u00B7 row " + std::to_string(*r.row_index + 1);
  if (r.sample) name += " \u00B7 sample " + std::to_string(*r.sample + 1);
  return name;
}

void attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_xml_escaped(out, value, true);
  out += '"';
}

void counts_attrs(std::string& out, std::size_t tests, const Counts& c, double elapsed) {
  attr(out, "tests", std::to_string(tests));
  attr(out, "failures", std::to_string(c.failures));
  attr(out, "errors", std::to_string(c.errors));
  attr(out, "skipped", std::to_string(c.skipped));
  attr(out, "time", seconds(elapsed));
}

void append_cut(std::string& out, std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = utf8_prefix(text, max_bytes);
  append_xml_escaped(out, kept);
  if (kept.size() < text.size()) out += "\n[output cut at " + std::to_string(kept.size()) + " bytes]";
}

void append_case(std::string& out, const CellResult& r) {
  out += "    <testcase";
  attr(out, "classname", r.variant_label.empty() ? r.variant_id : r.variant_label);
  attr(out, "name", case_name(r));
  attr(out, "time", seconds(r.latency_ms ? static_cast<double>(*r.latency_ms) / 1000.0 : 0.0));
  std::string body;
  if (r.status == "failed") {
    body += "      <error";
    attr(body, "message", r.error);
    attr(body, "type", "call");
    body += '>';
    append_xml_escaped(body, r.error);
    body += "</error>\n";
  } else if (r.status != "completed") {
    body += "      <skipped";
    attr(body, "message", kSkipped);
    body += "/>\n";
  } else if (r.eval) {
    for (const auto& rule : r.eval->results) {
      if (rule.passed) continue;
      const std::string message = rule.name + ": " + rule.message;
      body += "      <failure";
      attr(body, "message", message);
      attr(body, "type", "rule");
      body += '>';
      append_xml_escaped(body, message);
      if (!r.output_text.empty()) {
        body += "\n\nOutput:\n";
        append_cut(body, r.output_text, kFailureExcerpt);
      }
      body += "</failure>\n";
    }
  }
  if (!r.output_text.empty()) {
    body += "      <system-out>";
    append_cut(body, r.output_text, kMaxSystemOut);
    body += "</system-out>\n";
  }
  if (body.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n" + body + "    </testcase>\n";
}

}  // namespace

std::string junit_xml(const std::string& suite_name, const std::vector<CellResult>& results, double elapsed_seconds) {
  const Counts c = count(results);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  attr(out, "name", suite_name);
  counts_attrs(out, results.size(), c, elapsed_seconds);
  out += ">\n  <testsuite";
  attr(out, "name", suite_name);
  counts_attrs(out, results.size(), c, elapsed_seconds);
  out += ">\n";
  for (const auto& r : results) append_case(out, r);
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace lumora::runs
