/*
 * Settles long writes that an earlier run left unfinished. Each record is matched by its kind
 * against a fixed table, which supplies the undo and the words for the log; the storage layer then
 * carries the undo out. Failures are logged per write and do not stop the others or reach the
 * caller. It must run only while this server holds the database's lock, or it could undo writes
 * that another server still has under way.
 */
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
#include "storage-sqlite/purge.hpp"

namespace morvinta::server {

namespace {

constexpr std::string_view kTarget = "morvinta";

struct Kind {
  std::string_view kind;
  std::string_view name;  // in the log
  std::string_view unit;  // what its undo counts
  // A maker of the undo step rather than the step itself: it is called anew for each write, so a
  // step that keeps state starts fresh every time.
  storage::UndoStep (*undo)();
  // What the undo does: a purge cannot be taken back, and is finished.
  std::string_view done = "taken back";
  // Set: whether this write stands already, and its undo finishes it,
  // counting `finished_unit` (an audit-file import whose bookings are all
  // stored, deleting those it replaces).
  bool (*stands)(storage::Pool&, const storage::UnfinishedWrite&) = nullptr;
  // Needed whenever stands is set, since it replaces unit in the log line.
  std::string_view finished_unit = {};
};

// Turns a plain undo function, which keeps nothing between calls, into the maker that Kind::undo
// expects.
template <bool (*Undo)(storage::Lease&, const storage::UnfinishedWrite&, std::size_t&)>
storage::UndoStep stateless() {
  return Undo;
}

// A new kind of long write needs a row here; without one its record is reported as an error and
// left in place. The import row spells out "taken back" because the fields after it are filled by
// position.
constexpr Kind kKinds[] = {
    {journal::kJournalBatchWrite, "journal batch", "bookings", stateless<books::take_back_recorded_bookings>},
    {journal::kEntryImportWrite, "entry import", "bookings", stateless<books::take_back_recorded_bookings>},
    {xaf::kImportWrite, "audit-file import", "bookings", stateless<xaf::take_back_interrupted_import>, "taken back",
     xaf::interrupted_import_stands, "replaced bookings deleted"},
    {books::kScenarioCopyWrite, "scenario copy", "rows", stateless<books::take_back_scenario_copy>},
    {storage::kCompanyPurgeWrite, "company purge", "rows", storage::company_purge_step, "finished"},
};

// The run that wrote the record, as its work files name it.
std::string run_of(const storage::UnfinishedWrite& write) {
  if (write.owner.run.empty()) return "unknown";
  // For example, pid 4321 and run "ab" give "4321.ab".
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
    // Declared outside the try so that the error line can use it too: a failure after stands said
    // yes reads "could not be finished".
    std::string_view done = kind->done;
    std::string_view unit = kind->unit;
    try {
      // The answer changes only the wording; the same undo runs in both cases and itself finishes
      // a write that stands. It is asked first, while the stored state is still untouched by the
      // undo.
      if (kind->stands != nullptr && kind->stands(pool, write)) {
        done = "finished";
        unit = kind->finished_unit;
      }
      const auto taken_back = storage::take_back_interrupted_write(pool, write, kind->undo());
      core::log::warnf(kTarget, "An interrupted {} of company {} (begun {} by run {}) was {}: {} {}", kind->name,
                       write.company_id, write.started_at, run_of(write), done, taken_back, unit);
    } catch (const std::exception& e) {
      core::log::errorf(kTarget, "An interrupted {} of company {} (begun {}) could not be {}: {}", kind->name,
                        write.company_id, write.started_at, done, e.what());
    }
  }
}

}  // namespace morvinta::server
