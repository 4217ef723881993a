#pragma once
// Lists read on every screen are written straight to JSON text, one object
// per row, without building a tree.

#include "base/json_text.h"
#include "db/sqlite.h"

namespace lumora::commands {

// Steps `stmt` to the end and answers a JSON array whose elements
// `write_row(out, stmt)` appends, one per row.
template <class WriteRow>
Result<json> rows_as_json(db::Statement& stmt, WriteRow write_row) {
  std::string out;
  // Most lists fit; longer ones grow from here without a run of small copies.
  out.reserve(64 << 10);
  out += '[';
  while (true) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    if (out.size() > 1) out += ',';
    write_row(out, stmt);
  }
  out += ']';
  return json_text::raw(std::move(out));
}

}  // namespace lumora::commands
