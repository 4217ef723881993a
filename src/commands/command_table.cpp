#include "commands/command_table.h"

#include "commands/app_commands.h"
#include "commands/file_commands.h"
#include "commands/provider_commands.h"
#include "commands/saved_model_commands.h"
#include "commands/store_commands.h"
#include "commands/download_commands.h"
#include "commands/gateway_commands.h"
#include "commands/cloud_commands.h"
#include "commands/history_commands.h"
#include "commands/batch_commands.h"

namespace lumora {

std::vector<Command> command_table() {
  std::vector<Command> table;
  auto add = [&table](std::vector<Command> part) {
    for (auto& c : part) table.push_back(std::move(c));
  };
  add(commands::provider_commands());
  add(commands::saved_model_commands());
  add(commands::store_commands());
  add(commands::file_commands());
  add(commands::app_commands());
  add(commands::gateway_commands());
  add(commands::download_commands());
  add(commands::cloud_commands());
  add(commands::history_commands());
  add(commands::batch_commands());
  return table;
}

}  // namespace lumora
