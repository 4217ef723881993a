#include "cli/listings.h"

#include <iostream>

#include "cli/cli_core.h"

namespace lumora::cli {
namespace {

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string cost(const json& v) {
  if (!v.is_number()) return "—";
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%.4f", v.get<double>());
  return buf;
}

// One line, at most `n` code points.
std::string excerpt(std::string s, std::size_t n) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::size_t points = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && points++ == n) return s.substr(0, i) + "…";
  }
  return s;
}

void print_scenarios(const json& list) {
  if (list.empty()) std::cout << "No scenarios saved.\n";
  for (const auto& s : list) {
    const json state = s.value("studio_state", json::object());
    const auto variants = state.value("promptVariants", json::array()).size();
    const auto models = state.value("selectedModels", json::array()).size();
    std::cout << text(s, "name") << "\t" << variants << " prompt(s), " << models << " model(s)\tupdated "
              << text(s, "updated_at") << "\n";
  }
}

void print_history(const json& list) {
  if (list.empty()) std::cout << "History is empty.\n";
  for (const auto& r : list) {
    std::cout << text(r, "run_id") << "  " << text(r, "started_at") << "  " << text(r, "completed_count")
              << " answered, " << text(r, "failed_count") << " failed" << (r.value("stopped", false) ? ", stopped" : "")
              << "  " << cost(r.value("cost_usd", json())) << "  " << excerpt(text(r, "prompt_line"), 60) << "\n";
  }
}

void print_run(const json& run) {
  std::cout << "run " << text(run, "run_id") << "\nstarted " << text(run, "started_at") << ", ended "
            << text(run, "ended_at") << (run.value("stopped", false) ? " (stopped)" : "") << "\n"
            << text(run, "completed_count") << " answered, " << text(run, "failed_count") << " failed, cost "
            << cost(run.value("cost_usd", json())) << "\n\n";
  for (const auto& r : run.value("results", json::array())) {
    std::string verdict;
    const json eval = r.value("eval", json());
    if (eval.is_object()) verdict = eval.value("passed", false) ? "  pass" : "  FAIL";
    std::string row = text(r, "row_id").empty() ? "" : "  row " + text(r, "row_id");
    std::string latency = text(r, "latency_ms").empty() ? "" : "  " + text(r, "latency_ms") + " ms";
    std::cout << text(r, "status") << verdict << "  " << text(r, "model_key") << "  " << text(r, "variant_id") << row
              << latency << "\n    "
              << excerpt(text(r, "status") == "completed" ? text(r, "output_text") : text(r, "error"), 100) << "\n";
  }
}

void print_models(const json& providers, const json& saved) {
  std::cout << "Providers:\n";
  if (providers.empty()) std::cout << "  none\n";
  for (const auto& p : providers) {
    std::cout << "  " << text(p, "id") << "  " << text(p, "name") << "  (" << text(p, "provider_kind") << ", "
              << (p.value("has_api_key", false) ? "key stored" : "no key") << ")\n";
  }
  std::cout << "Saved models (name them as \"saved:Display name\"):\n";
  if (saved.empty()) std::cout << "  none\n";
  for (const auto& m : saved) {
    std::cout << "  " << text(m, "displayName") << "  " << text(m, "providerId") << "::" << text(m, "modelId")
              << "  " << text(m, "modality") << "\n";
  }
}

}  // namespace

int list_command(const Options& o) {
  auto core = Core::open(o);
  if (!core) {
    std::cerr << "lumora: " << core.error() << "\n";
    return kExitUsage;
  }
  auto fail_with = [](const std::string& message) {
    std::cerr << "lumora: " << message << "\n";
    return kExitUsage;
  };
  Core& c = **core;
  switch (o.verb) {
    case Verb::ScenariosList: {
      auto list = c.invoke("scenarios_list", json::object());
      if (!list) return fail_with(list.error());
      if (o.json) std::cout << list->dump(2) << "\n";
      else print_scenarios(*list);
      return 0;
    }
    case Verb::HistoryList: {
      auto list = c.invoke("history_list", json{{"limit", static_cast<std::uint64_t>(o.limit)}});
      if (!list) return fail_with(list.error());
      if (o.json) std::cout << list->dump(2) << "\n";
      else print_history(*list);
      return 0;
    }
    case Verb::HistoryShow: {
      auto run = c.invoke("history_get", json{{"runId", o.history_id}});
      if (!run) return fail_with(o.history_id + ": " + run.error());
      if (o.json) std::cout << run->dump(2, ' ', false, json::error_handler_t::replace) << "\n";
      else print_run(*run);
      return 0;
    }
    case Verb::ModelsList: {
      auto providers = c.invoke("providers_list", json::object());
      if (!providers) return fail_with(providers.error());
      auto saved = c.invoke("saved_models_list", json::object());
      if (!saved) return fail_with(saved.error());
      if (o.json) std::cout << json{{"providers", *providers}, {"savedModels", *saved}}.dump(2) << "\n";
      else print_models(*providers, *saved);
      return 0;
    }
    default: return kExitUsage;
  }
}

}  // namespace lumora::cli
