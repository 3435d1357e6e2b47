#include "modules/integrations/confirm.hpp"

#include <SQLiteCpp/Transaction.h>

#include "books/approval_hooks.hpp"
#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "modules/integrations/error.hpp"
#include "modules/integrations/settlements.hpp"
#include "modules/integrations/store.hpp"
#include "modules/integrations/suggestion.hpp"
#include "storage-sqlite/journal_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

struct DraftRow {
  std::string integration_id;
  std::optional<std::string> suggestion;
  std::optional<std::string> status;
  std::string event_type;
  std::string payload;
};

std::optional<std::string> optional_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

std::optional<DraftRow> read_draft(storage::Lease& conn, const std::string& company_id, const std::string& id) {
  storage::CachedQuery q(conn,
                         "SELECT integration_id, suggested_lines_json, match_status, event_type, payload_json "
                         "FROM integration_events WHERE id = ?1 AND company_id = ?2");
  q->bind(1, id);
  q->bind(2, company_id);
  if (!q->executeStep()) return std::nullopt;
  return DraftRow{q->getColumn(0).getString(), optional_text(q->getColumn(1)), optional_text(q->getColumn(2)),
                  q->getColumn(3).getString(), q->getColumn(4).isNull() ? "" : q->getColumn(4).getString()};
}

std::string journal_of(storage::Lease& conn, const std::string& company_id, const DraftRow& draft,
                       const std::optional<std::string>& journal_override) {
  std::optional<std::string> journal = journal_override;
  if (!journal) {
    storage::CachedQuery q(conn, "SELECT sync_journal_id FROM integrations WHERE id = ?1 AND company_id = ?2");
    q->bind(1, draft.integration_id);
    q->bind(2, company_id);
    if (q->executeStep()) journal = optional_text(q->getColumn(0));
  }
  if (!journal || journal->empty()) fail(ErrorKind::Config, "no journal configured");
  if (!storage::get_journal(conn, company_id, *journal)) throw core::ApiError::not_found("Journal", *journal);
  return *journal;
}

core::TransactionLine journal_line(const SuggestedLine& line, std::int64_t number, const core::Date& date) {
  core::TransactionLine out;
  if (line.debit.is_positive()) {
    out.amount = line.debit;
    out.debit_credit = core::DebitCredit::Debit;
  } else if (line.credit.is_positive()) {
    out.amount = line.credit;
    out.debit_credit = core::DebitCredit::Credit;
  } else {
    fail(ErrorKind::Config, "zero-amount line");
  }
  out.line_nr = number;
  out.account_id = line.account_id;
  out.description = line.description;
  out.relation_id = line.relation_id;
  out.doc_ref = line.matched_transaction_id;
  out.invoice_ref = line.matched_transaction_id;
  out.effective_date = date;
  return out;
}

[[noreturn]] void describe_posting_error(const core::ApiError& e) {
  core::log::warnf(kLogTarget, "confirm_draft journal error: {}", e.display());
  // The booking's refusal is the user's to mend (a closed period, lines
  // that do not balance, a part of a cent, a journal, account or relation
  // the company lacks): answered as the booking route answers it.
  throw e;
}

// A payout is money the bank statement also shows: booking it marks that line
// booked, so the same money cannot be booked a second time from the inbox.
void book_payout_bank_line(storage::Lease& conn, const std::string& company_id, const DraftRow& draft,
                           std::int64_t transaction_id) {
  if (draft.event_type != "settlement.paid") return;
  const auto terms = settlement_terms(draft.payload);
  const auto line = find_unbooked_staging_line(conn, company_id, terms.reference, terms.amount);
  if (!line) fail(ErrorKind::Config, "no unbooked bank line for this payout");
  storage::CachedQuery q(conn,
                         "UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = ?1, booked_at = ?2 "
                         "WHERE id = ?3 AND company_id = ?4 AND status = 'unbooked'");
  q->bind(1, transaction_id);
  q->bind(2, core::format_sqlite_utc(core::now()));
  q->bind(3, *line);
  q->bind(4, company_id);
  if (q->exec() != 1) fail(ErrorKind::Config, "no unbooked bank line for this payout");
}

}  // namespace

ConfirmedDraft confirm_draft(storage::Pool& pool, const std::string& company_id, const std::string& draft_id,
                             const std::optional<std::string>& journal_override, bool automatic) {
  books::BookingApproval approval;
  const std::int64_t id = storage_step([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    const auto draft = read_draft(conn, company_id, draft_id);
    if (!draft) fail(ErrorKind::NotFound, draft_id);
    if (draft->status != std::optional<std::string>("pending_review")) {
      fail(ErrorKind::Config, "draft not in pending_review state");
    }
    const auto suggestion = parse_suggested_booking(draft->suggestion);
    if (!suggestion) fail(ErrorKind::Config, "no valid booking suggestion");
    if (!suggestion->issues.empty()) {
      std::string joined;
      for (const auto& issue : suggestion->issues) joined += (joined.empty() ? "" : ", ") + issue;
      fail(ErrorKind::Config, "suggestion has unresolved issues: " + joined);
    }
    const std::string journal = journal_of(conn, company_id, *draft, journal_override);
    const auto date = core::Date::try_parse_strict(suggestion->date);
    if (!date) fail(ErrorKind::Config, "invalid date " + suggestion->date);

    // The claim: only one confirmation moves the draft out of review.
    storage::CachedQuery claim(conn,
                               "UPDATE integration_events SET match_status = ?1 WHERE id = ?2 AND company_id = ?3 "
                               "AND match_status = 'pending_review'");
    claim->bind(1, automatic ? "auto_booked" : "confirmed");
    claim->bind(2, draft_id);
    claim->bind(3, company_id);
    if (claim->exec() != 1) fail(ErrorKind::Config, "draft not in pending_review state");

    core::Transaction booking;
    booking.company_id = company_id;
    booking.journal_id = journal;
    booking.description = suggestion->description;
    booking.date = *date;
    std::int64_t number = 0;
    for (const auto& line : suggestion->lines) booking.lines.push_back(journal_line(line, ++number, *date));
    std::int64_t stored = 0;
    try {
      stored = journal::post_dated_booking_in(conn, booking);
    } catch (const core::ApiError& e) {
      describe_posting_error(e);
    }
    try {
      approval = books::evaluate_booking_approvals(pool, conn, booking, stored, std::nullopt, false);
    } catch (const IntegrationError&) {
      throw;
    } catch (const std::exception& e) {
      fail(ErrorKind::Storage, std::string("approval rules: ") + e.what());
    }
    book_payout_bank_line(conn, company_id, *draft, stored);
    storage::CachedQuery mark(conn, "UPDATE integration_events SET transaction_id = ?1 WHERE id = ?2 AND company_id = ?3");
    mark->bind(1, std::to_string(stored));
    mark->bind(2, draft_id);
    mark->bind(3, company_id);
    mark->exec();
    tx.commit();
    return stored;
  });
  if (approval.after_commit) approval.after_commit();
  return {draft_id, id};
}

}  // namespace morvinta::integrations
