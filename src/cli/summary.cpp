#include "cli/summary.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace lumora::cli {
namespace {

struct Group {
  std::string prompt;
  std::string model;
  std::size_t cells = 0;
  std::size_t judged = 0;  // answered cells with rules
  std::size_t passed = 0;
  std::size_t failed_calls = 0;
  std::size_t stopped = 0;
  std::vector<std::uint64_t> latencies;
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;
  double cost = 0;
  std::size_t priced = 0;
  std::size_t answered = 0;

  void add(const runs::CellResult& c) {
    ++cells;
    if (c.status == "failed") ++failed_calls;
    if (c.status == "stopped") ++stopped;
    if (c.status != "completed") return;
    ++answered;
    if (c.eval) {
      ++judged;
      if (c.eval->passed) ++passed;
    }
    if (c.latency_ms) latencies.push_back(*c.latency_ms);
    if (c.usage) {
      tokens_in += c.usage->input_tokens;
      tokens_out += c.usage->output_tokens;
    }
    for (auto cost_part : {c.cost_usd, c.judge_cost_usd}) {
      if (cost_part) cost += *cost_part;
    }
    if (c.cost_usd) ++priced;
  }
};

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string pass_text(const Group& g) {
  if (!g.judged) return "—";
  return std::to_string(g.passed) + "/" + std::to_string(g.judged) + " (" +
         fixed(100.0 * g.passed / g.judged, 0) + "%)";
}

std::string latency_text(std::vector<std::uint64_t> v) {
  if (v.empty()) return "—";
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (auto x : v) sum += x;
  const std::size_t p95 = v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * v.size())) - 1)];
  return fixed(sum / v.size(), 0) + " ms (p95 " + std::to_string(p95) + ")";
}

std::string cost_text(const Group& g) {
  if (!g.priced) return "—";
  std::string out = "$" + fixed(g.cost, g.cost >= 1 ? 2 : 4);
  if (g.priced < g.answered) out += " + " + std::to_string(g.answered - g.priced) + " unpriced";
  return out;
}

// Display width: code points, so labels with accents keep the columns.
std::size_t width(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string summary_table(const std::vector<runs::CellResult>& cells) {
  std::vector<Group> groups;
  std::map<std::pair<std::string, std::string>, std::size_t> at;
  Group total{"all", "", 0};
  for (const auto& c : cells) {
    auto key = std::make_pair(c.variant_id, c.model_key);
    auto it = at.find(key);
    if (it == at.end()) {
      it = at.emplace(key, groups.size()).first;
      groups.push_back(Group{c.variant_label, c.model_label});
    }
    groups[it->second].add(c);
    total.add(c);
  }
  std::vector<std::vector<std::string>> rows = {
      {"prompt", "model", "cells", "passed", "failed calls", "latency", "tokens in → out", "cost"}};
  auto row_of = [](const Group& g) {
    return std::vector<std::string>{g.prompt,
                                    g.model,
                                    std::to_string(g.cells),
                                    pass_text(g),
                                    std::to_string(g.failed_calls) + (g.stopped ? " (" + std::to_string(g.stopped) + " stopped)" : ""),
                                    latency_text(g.latencies),
                                    std::to_string(g.tokens_in) + " → " + std::to_string(g.tokens_out),
                                    cost_text(g)};
  };
  for (const auto& g : groups) rows.push_back(row_of(g));
  if (groups.size() > 1) rows.push_back(row_of(total));
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& r : rows) {
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], width(r[i]));
  }
  std::string out;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    if (n == rows.size() - 1 && groups.size() > 1) {
      for (std::size_t i = 0; i < widths.size(); ++i) out += std::string(widths[i], '-') + (i + 1 < widths.size() ? "  " : "");
      out += "\n";
    }
    for (std::size_t i = 0; i < rows[n].size(); ++i) {
      out += rows[n][i];
      if (i + 1 < rows[n].size()) out += std::string(widths[i] - width(rows[n][i]) + 2, ' ');
    }
    out += "\n";
  }
  return out;
}

}  // namespace lumora::cli
