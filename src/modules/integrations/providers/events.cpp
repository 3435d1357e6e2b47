/*
 * Builds event rows in three layers and writes them a page at a time. A history row carries only
 * the event itself, a draft adds a proposal and its review status, and a matched draft adds the
 * result of matching. EventRecorder inserts a page in one write transaction and lets the table's
 * uniqueness decide which rows are new. Its two counters grow over the pages of a sync, and
 * count_into copies them out at the end.
 */
#include "modules/integrations/providers/events.hpp"

#include <SQLiteCpp/Transaction.h>

#include "core/random_id.hpp"
#include "modules/integrations/store.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

// The provider is bound rather than spelled into the text, so one cached
// statement serves every provider.
const std::string kInsertEvent =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

}  // namespace

// The base of the other two builders. Fields it does not set stay empty optionals, which
// record_page binds as NULL.
EventRow history_event(std::string external_id, std::string event_type, std::string payload_json) {
  EventRow row;
  row.external_id = std::move(external_id);
  row.event_type = std::move(event_type);
  row.payload_json = std::move(payload_json);
  return row;
}

// Takes the proposal and the review status from draft_event and adds only the match fields, so
// both kinds of draft enter review in the same state.
EventRow matched_draft_event(std::string external_id, std::string event_type, std::string payload_json,
                             const MatchResult& match, const SuggestedBooking& proposal) {
  EventRow row = draft_event(std::move(external_id), std::move(event_type), std::move(payload_json), proposal);
  row.match_confidence = match.confidence;
  row.match_reasons_json = serialize_match_reasons(match.reasons);
  row.matched_invoice_id = match.matched_invoice_id;
  row.matched_relation_id = match.matched_relation_id;
  return row;
}

EventRow draft_event(std::string external_id, std::string event_type, std::string payload_json,
                     const SuggestedBooking& proposal) {
  EventRow row = history_event(std::move(external_id), std::move(event_type), std::move(payload_json));
  row.suggested_lines_json = serialize_suggested_booking(proposal);
  row.match_status = "pending_review";
  return row;
}

// The context is kept by reference and read again for each page, so it must outlive the recorder.
EventRecorder::EventRecorder(const SyncContext& context, std::string provider)
    : context_(context), provider_(std::move(provider)) {}

std::uint64_t EventRecorder::record_page(const std::vector<EventRow>& rows) {
  // An empty page returns before a connection is taken or a write transaction opened.
  if (rows.empty()) return 0;
  const std::uint64_t inserted = storage_step([&] {
    auto conn = context_.integrations.pool->acquire();
    storage::WriteTransaction tx(conn);
    // Taken once, so the rows of one page share the same processed_at.
    const std::string at = now_text();
    std::uint64_t count = 0;
    for (const auto& row : rows) {
      storage::CachedQuery q(conn, kInsertEvent);
      q->bind(1, core::random_uuid_v4());
      q->bind(2, context_.integration_id);
      q->bind(3, context_.company_id);
      q->bind(4, provider_);
      q->bind(5, row.external_id);
      q->bind(6, row.event_type);
      q->bind(7, row.payload_json);
      q->bind(8, at);
      storage::bind_optional(*q, 9, row.match_confidence);
      storage::bind_optional(*q, 10, row.match_reasons_json);
      storage::bind_optional(*q, 11, row.suggested_lines_json);
      storage::bind_optional(*q, 12, row.matched_invoice_id);
      storage::bind_optional(*q, 13, row.matched_relation_id);
      storage::bind_optional(*q, 14, row.match_status);
      // exec returns the number of rows changed: 1 for an insert, 0 for a row that was ignored. An
      // event that appears twice in one page therefore counts once as new and once as skipped.
      count += static_cast<std::uint64_t>(q->exec());
    }
    tx.commit();
    return count;
  });
  // The totals change only after the transaction has committed, so a page that throws leaves them
  // as they were. With five rows of which two exist already, inserted is 3, processed_ grows by 3
  // and skipped_ by 2.
  processed_ += inserted;
  skipped_ += rows.size() - inserted;
  return inserted;
}

// Overwrites the outcome's two counts instead of adding to them, so call it after the last page.
void EventRecorder::count_into(SyncOutcome& outcome) const {
  outcome.events_processed = processed_;
  outcome.events_skipped = skipped_;
}

}  // namespace morvinta::integrations
