#pragma once
// The kinds under which the journal's long writes are kept in the record of
// unfinished long writes; both are taken back by
// books::take_back_recorded_bookings.
#include <string_view>

namespace morvinta::journal {

inline constexpr std::string_view kJournalBatchWrite = "journal_batch";
inline constexpr std::string_view kEntryImportWrite = "entry_import";

}  // namespace morvinta::journal
