#include "server/interrupted_writes.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "books/recorded_bookings.hpp"
#include "books/scenario_copy.hpp"
#include "core/log.hpp"
#include "modules/journal/long_writes.hpp"
#include "modules/xaf/import.hpp"
#include "storage-sqlite/long_write.hpp"

namespace morvinta::server {

namespace {

constexpr std::string_view kTarget = "morvinta";

struct Kind {
  std::string_view kind;
  std::string_view name;  // in the log
  std::string_view unit;  // what its undo counts
  bool (*undo)(storage::Lease&, const storage::UnfinishedWrite&, std::size_t&);
};

constexpr Kind kKinds[] = {
    {journal::kJournalBatchWrite, "journal batch", "bookings", books::take_back_recorded_bookings},
    {journal::kEntryImportWrite, "entry import", "bookings", books::take_back_recorded_bookings},
    {xaf::kImportWrite, "audit-file import", "bookings", xaf::take_back_interrupted_import},
    {books::kScenarioCopyWrite, "scenario copy", "rows", books::take_back_scenario_copy},
};

// The run that wrote the record, as its work files name it.
std::string run_of(const storage::UnfinishedWrite& write) {
  if (write.owner.run.empty()) return "unknown";
  return std::to_string(write.owner.pid) + "." + write.owner.run;
}

}  // namespace

void take_back_interrupted_writes(storage::Pool& pool) {
  std::vector<storage::UnfinishedWrite> writes;
  try {
    writes = storage::interrupted_writes(pool);
  } catch (const std::exception& e) {
    core::log::errorf(kTarget, "The record of unfinished long writes could not be read: {}", e.what());
    return;
  }
  for (const auto& write : writes) {
    const Kind* kind = nullptr;
    for (const auto& k : kKinds) {
      if (k.kind == write.kind) kind = &k;
    }
    if (kind == nullptr) {
      core::log::errorf(kTarget, "An interrupted long write of kind '{}' of company {} (begun {}) cannot be taken back "
                        "by this version; it stays recorded", write.kind, write.company_id, write.started_at);
      continue;
    }
    try {
      const auto taken_back = storage::take_back_interrupted_write(pool, write, kind->undo);
      core::log::warnf(kTarget, "An interrupted {} of company {} (begun {} by run {}) was taken back: {} {}",
                       kind->name, write.company_id, write.started_at, run_of(write), taken_back, kind->unit);
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "An interrupted {} of company {} (begun {}) could not be taken back: {}", kind->name,
                        write.company_id, write.started_at, e.what());
    }
  }
}

}  // namespace morvinta::server
