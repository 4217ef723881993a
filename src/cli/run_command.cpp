#include "cli/run_command.h"

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/task_pool.h"
#include "base/ids.h"
#include "cli/batch_run.h"
#include "cli/history_sink.h"
#include "cli/progress.h"
#include "cli/run_prepare.h"
#include "cli/summary.h"
#include "runs/export_rows.h"
#include "runs/run_engine.h"

namespace lumora::cli {

using namespace std::chrono_literals;

int run_command(const Options& o) {
  auto core = Core::open(o);
  if (!core) {
    std::cerr << "lumora: " << core.error() << "\n";
    return kExitUsage;
  }
  auto prepared = prepare(**core, o);
  if (!prepared) {
    std::cerr << "lumora: " << prepared.error() << "\n";
    return kExitUsage;
  }
  if (!o.output.empty()) {
    if (auto format = runs::export_format_of(o.output); !format) {
      std::cerr << "lumora: " << format.error() << "\n";
      return kExitUsage;
    }
  }
  auto setup = build_setup(**core, *prepared);
  if (!setup) {
    std::cerr << "lumora: " << setup.error() << "\n";
    return kExitUsage;
  }
  if (prepared->studio_state.is_null()) prepared->studio_state = studio_state_of(prepared->file, *setup);

  std::vector<runs::CellResult> cells = runs::plan_cells(*setup);
  if (prepared->file.batch) {
    if (o.no_history) {
      std::cerr << "lumora: a batch run is kept in History, where its results arrive; leave out --no-history\n";
      return kExitUsage;
    }
    return run_as_batch(**core, o, *prepared, *setup, std::move(cells));
  }
  const std::string run_id = new_uuid();
  std::optional<HistorySink> history;
  if (!o.no_history) history.emplace(**core, run_id, prepared->studio_state, prepared->scenario_id);

  AppState& state = (*core)->state();
  auto pool = std::make_shared<TaskPool>(TaskPool::bound_for_open_files());
  runs::RunEngine engine({state.calls, *state.http, state.settings,
                          [pool](std::function<void()> task) { return pool->post(std::move(task)); }});

  catch_interrupts();
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<bool> finished{false};
  // Cost so far and whether it reached the budget; the ticker stops the run,
  // since stopping from inside a cell's report could wait on that report.
  std::mutex spent_mu;
  double spent = 0;
  std::atomic<bool> over_budget{false};
  Progress progress(stderr, isatty(STDERR_FILENO) == 1, cells.size());
  std::cerr << "lumora: " << cells.size() << " call" << (cells.size() == 1 ? "" : "s") << " ("
            << prepared->file.prompts.size() << " prompt(s) × " << setup->models.size() << " model(s)"
            << (setup->rows.empty() ? "" : " × " + std::to_string(setup->rows.size()) + " row(s)")
            << (setup->repeat > 1 ? " × " + std::to_string(setup->repeat) + " samples" : "") << ")\n";

  const auto started = std::chrono::steady_clock::now();
  std::thread ticker([&] {
    auto last_flush = std::chrono::steady_clock::now();
    while (!finished.load()) {
      std::this_thread::sleep_for(100ms);
      if (interrupts() > 0 && !engine.stopped()) {
        std::cerr << "\nlumora: stopping; writing what has answered (Ctrl+C again to leave at once)\n";
        engine.stop();
      }
      if (over_budget.load() && !engine.stopped()) {
        std::cerr << "\nlumora: Budget reached: $" << spent << " of $" << *prepared->file.budget << "; stopping\n";
        engine.stop();
      }
      progress.show(done.load(), failed.load());
      if (history && std::chrono::steady_clock::now() - last_flush >= 1s) {
        history->flush(false);
        last_flush = std::chrono::steady_clock::now();
      }
    }
  });
  engine.run(*setup, cells, [&](std::size_t i) {
    if (cells[i].status == "failed") failed.fetch_add(1);
    if (history) history->add(cells[i], i);
    if (prepared->file.budget) {
      std::lock_guard lock(spent_mu);
      spent += cells[i].cost_usd.value_or(0) + cells[i].judge_cost_usd.value_or(0);
      if (spent >= *prepared->file.budget) over_budget.store(true);
    }
    done.fetch_add(1);
  });
  finished.store(true);
  ticker.join();
  const bool interrupted = engine.stopped() && !over_budget.load();
  progress.finish(done.load(), failed.load());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (history) {
    history->flush(engine.stopped());
    if (auto e = history->first_error()) std::cerr << "lumora: History: " << *e << "\n";
  }
  std::cout << summary_table(cells);
  std::cout.flush();
  if (auto w = write_reports(o, *prepared, cells, run_id, seconds); !w) {
    std::cerr << "lumora: " << w.error() << "\n";
    return kExitUsage;
  }
  if (history && !history->first_error()) std::cerr << "lumora: recorded in History as " << run_id << "\n";
  return exit_status(cells, interrupted);
}

}  // namespace lumora::cli
