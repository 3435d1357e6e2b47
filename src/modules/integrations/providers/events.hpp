#pragma once
// Every outside event a provider fetches (a payment, a payout, an order, a
// payroll month) becomes one row of integration_events. The row is both the
// event's idempotency record, unique on (integration, external id, event
// type), and, when it carries a proposal, a draft for review. A provider
// builds EventRows and hands them to an EventRecorder a page at a time; the
// recorder counts what was new (processed) and what was already there
// (skipped) for the SyncOutcome.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/integrations/registry.hpp"
#include "modules/integrations/suggestion.hpp"

namespace morvinta::integrations {

// One row as a provider fills it; id, integration, company, provider and
// processed_at are added by the recorder.
struct EventRow {
  std::string external_id;
  std::string event_type;  // "payment.paid", "settlement.paid", "order.paid", ...
  std::string payload_json;
  std::optional<std::string> match_confidence;     // "high", "medium", "low", "none"; NULL: no matching ran
  std::optional<std::string> match_reasons_json;   // serialize_match_reasons; NULL: no matching ran
  std::optional<std::string> suggested_lines_json; // serialize_suggested_booking; NULL: no proposal
  std::optional<std::string> matched_invoice_id;   // transactions.id as decimal text
  std::optional<std::string> matched_relation_id;
  std::optional<std::string> match_status;         // "pending_review", "settlement_pending_bank", NULL
};

// An event kept as history only: every match column NULL; never a draft.
EventRow history_event(std::string external_id, std::string event_type, std::string payload_json);
// A draft with a match: the result's confidence, reasons, invoice and
// relation, the proposal, "pending_review".
EventRow matched_draft_event(std::string external_id, std::string event_type, std::string payload_json,
                             const MatchResult& match, const SuggestedBooking& proposal);
// A draft without matching (webshop orders, payroll months): the proposal and
// "pending_review"; confidence and reasons NULL, so no auto-confirm books it.
EventRow draft_event(std::string external_id, std::string event_type, std::string payload_json,
                     const SuggestedBooking& proposal);

// Writes a sync's event rows with INSERT OR IGNORE and counts them. Not
// shared between threads; one per sync.
class EventRecorder {
 public:
  // `provider` is the kind stored in the row ("mollie", "stripe", ...).
  EventRecorder(const SyncContext& context, std::string provider);

  // Inserts the rows in one transaction, in order; returns how many were new.
  // A row whose (integration, external id, event type) exists is left as it
  // is (a draft keeps its edits and status) and counted skipped. Any other
  // database failure throws Storage and writes none of these rows.
  std::uint64_t record_page(const std::vector<EventRow>& rows);
  std::uint64_t record(const EventRow& row) { return record_page({row}); }

  std::uint64_t processed() const { return processed_; }
  std::uint64_t skipped() const { return skipped_; }
  // Sets events_processed and events_skipped of the outcome.
  void count_into(SyncOutcome& outcome) const;

 private:
  const SyncContext& context_;
  std::string provider_;
  std::uint64_t processed_ = 0;
  std::uint64_t skipped_ = 0;
};

// How a payment provider's fee is booked: on the payment booking itself
// (balance debited net, fee account debited the fee) or separately.
enum class FeePattern { InBooking, Separate };

}  // namespace morvinta::integrations

template <>
struct morvinta::http::records::EnumSpec<morvinta::integrations::FeePattern> {
  using Pattern = morvinta::integrations::FeePattern;
  static constexpr std::string_view name = "FeePattern";
  static constexpr EnumName<Pattern> variants[] = {{Pattern::InBooking, "in_booking"},
                                                   {Pattern::Separate, "separate"}};
};
