#include "cli/cli_options.h"

#include <charconv>

namespace lumora::cli {

const char* help_text() {
  return R"(usage: lumora COMMAND [OPTIONS]

Runs prompt comparisons without the window, for scripts and CI, on the same
data directory, saved models, keys and History as Lumora Desktop.

Commands:
  run FILE                 run a run file (YAML or JSON)
  run --scenario NAME      run a scenario saved in the app
  scenarios list           the saved scenarios
  history list             the newest runs in History (--limit N, 20 by default)
  history show ID          one run of History with its results
  models list              the providers and saved models of the data directory
  batch status [RUN_ID]    poll the unfinished batch jobs once and list them (of one run)

Options:
  --data-dir DIR           the data directory (default: the app's own,
                           $XDG_DATA_HOME/lumora-desktop or ~/.local/share/lumora-desktop)
  --settings FILE          a JSON object of provider bases (openaiBase, anthropicBase, …)
                           replacing the built-in ones, for tests and local servers
  --output FILE            write the results as JSON, CSV or XLSX (by the file's extension),
                           with the columns of the app's export
  --junit FILE             write a JUnit XML report: one test case per cell, each failed
                           rule a failure, each failed call an error
  --no-history             do not record the run in History
  --detach                 with batch: true, return once the batches are submitted, printing
                           the run id and the job ids (`lumora batch status` reports later)
  --json                   listings and `history show` as JSON
  --limit N                how many runs `history list` shows
  --http-timeout-ms N      give up on a provider request after N ms (default 300000)
  -h, --help               this text
  --version                the program's version

The run file:
  name: release checks                     # optional; names the JUnit suite
  prompts: [{id: short, text: "Summarise {{topic}} in one line."}]
  models:  ["openai:gpt-4o-mini", "anthropic:claude-3-5-haiku-latest", "saved:My llama"]
  tests:   [{vars: {topic: photosynthesis, expected: sun}}]   # or: tests: cases.csv
  rules:   [{name: mentions, mode: contains, text: "{{expected}}"}]
  parameters: {temperature: 0}
  repeat: 1
  batch: false                             # true: the providers' batch services, at about half price
  budget: 0.50                             # optional, USD: the run stops once its answers cost this

  A model is "kind:model-id" (openai, openrouter, anthropic, google or gemini, xai,
  deepseek, mistral, cohere, groq, perplexity), "saved:Display name" for a saved
  model, or "providerId::modelId". A table file may be CSV, TSV, TXT, JSONL or XLSX.
  Rule kinds: contains, equals, regex, minLength, maxLength, isJson, jsonSchema,
  judge (rubric, judgeModel).

Keys:
  A model of a provider saved in the data directory uses that provider's key from
  the app's vault; otherwise the key comes from LUMORA_API_KEY_<KIND>, e.g.
  LUMORA_API_KEY_OPENAI or LUMORA_API_KEY_GOOGLE. Keys are never read from the run file.

Exit status:
  0  every rule passed (and every call answered)
  1  a rule failed
  2  a usage, run file or scenario error (the message names the file, line and field)
  3  calls failed (or the budget stopped the run) and no rule failed
  130  stopped by Ctrl+C; what had answered is written and recorded
)";
}

namespace {

Error usage(std::string message) { return fail(std::move(message) + " (see lumora --help)"); }

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> Result<std::string> {
      if (i + 1 >= args.size()) return usage(std::string(name) + " needs a value");
      return args[++i];
    };
    auto number = [&](const char* name, int low) -> Result<int> {
      LU_ASSIGN_OR_RETURN(auto text, value(name));
      int n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc() || end != text.data() + text.size() || n < low) {
        return usage(std::string(name) + " takes a whole number of " + std::to_string(low) + " or more");
      }
      return n;
    };
    if (a == "-h" || a == "--help") {
      o.verb = Verb::Help;
      return o;
    } else if (a == "--version") {
      o.verb = Verb::Version;
      return o;
    } else if (a == "--data-dir") {
      LU_ASSIGN_OR_RETURN(o.data_dir, value("--data-dir"));
    } else if (a == "--settings") {
      LU_ASSIGN_OR_RETURN(o.settings_file, value("--settings"));
    } else if (a == "--output" || a == "-o") {
      LU_ASSIGN_OR_RETURN(o.output, value("--output"));
    } else if (a == "--junit") {
      LU_ASSIGN_OR_RETURN(o.junit, value("--junit"));
    } else if (a == "--scenario") {
      LU_ASSIGN_OR_RETURN(o.scenario, value("--scenario"));
    } else if (a == "--limit") {
      LU_ASSIGN_OR_RETURN(o.limit, number("--limit", 1));
    } else if (a == "--http-timeout-ms") {
      LU_ASSIGN_OR_RETURN(o.http_timeout_ms, number("--http-timeout-ms", 1));
    } else if (a == "--no-history") {
      o.no_history = true;
    } else if (a == "--detach") {
      o.detach = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return usage("no command given");
  const std::string& verb = words[0];
  auto expect = [&](std::size_t n, const char* form) -> Status {
    if (words.size() != n) return usage(std::string("usage: lumora ") + form);
    return {};
  };
  if (verb == "run") {
    if (o.scenario.empty()) {
      LU_TRY(expect(2, "run FILE | run --scenario NAME"));
      o.run_file = words[1];
    } else {
      LU_TRY(expect(1, "run FILE | run --scenario NAME"));
    }
    o.verb = Verb::Run;
  } else if (verb == "scenarios") {
    LU_TRY(expect(2, "scenarios list"));
    if (words[1] != "list") return usage("usage: lumora scenarios list");
    o.verb = Verb::ScenariosList;
  } else if (verb == "history") {
    if (words.size() >= 2 && words[1] == "list") {
      LU_TRY(expect(2, "history list"));
      o.verb = Verb::HistoryList;
    } else if (words.size() >= 2 && words[1] == "show") {
      LU_TRY(expect(3, "history show ID"));
      o.history_id = words[2];
      o.verb = Verb::HistoryShow;
    } else {
      return usage("usage: lumora history list | history show ID");
    }
  } else if (verb == "models") {
    LU_TRY(expect(2, "models list"));
    if (words[1] != "list") return usage("usage: lumora models list");
    o.verb = Verb::ModelsList;
  } else if (verb == "batch") {
    if (words.size() < 2 || words[1] != "status" || words.size() > 3) {
      return usage("usage: lumora batch status [RUN_ID]");
    }
    if (words.size() == 3) o.history_id = words[2];
    o.verb = Verb::BatchStatus;
  } else if (verb == "help") {
    o.verb = Verb::Help;
  } else {
    return usage("unknown command \"" + verb + "\"");
  }
  if (o.verb != Verb::Run && (!o.output.empty() || !o.junit.empty() || o.no_history || o.detach)) {
    return usage("--output, --junit, --no-history and --detach go with run");
  }
  return o;
}

}  // namespace lumora::cli
