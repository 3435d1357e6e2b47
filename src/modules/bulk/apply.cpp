/*
 * Applies one bulk edit to the bookings a filter selects: moving lines to other accounts,
 * attaching a document or recomputing margin totals. apply_bulk_edit first does the checks that
 * need no database, then opens the write transaction and hands the action to its function through
 * std::visit. Both account moves and VAT code changes become source and target pairs that pass
 * through move_pairs, which counts and checks before it updates. Each action returns an Outcome,
 * from which the audit entry is written just before the commit. An exception on the way skips that
 * commit.
 */
#include "modules/bulk/apply.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "books/posting.hpp"
#include "core/api_error.hpp"
#include "core/codec.hpp"
#include "core/dates.hpp"
#include "core/random_id.hpp"
#include "modules/bulk/margin_totals.hpp"
#include "modules/bulk/selection.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::bulk {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Carries the reply together with the name the audit log files it under. The name is a bare
// pointer that is read after the action has returned, so it must point to a string literal and not
// into a temporary string.
struct Outcome {
  BulkApplyResult result;
  const char* audit_action = "";
};

// The selected bookings may be changed only while the period they name is
// open and no year from theirs on is closed; the lock is the journal's.
void refuse_closed_bookings(storage::Lease& conn, const std::string& company_id,
                            const std::vector<SelectedBooking>& bookings) {
  // The lock check gets a booking that carries just the company, id, year, period and date; its
  // lines are not loaded.
  for (const auto& selected : bookings) {
    core::Transaction booking;
    booking.company_id = company_id;
    booking.id = selected.id;
    booking.fiscal_year = selected.fiscal_year;
    booking.period_number = static_cast<std::uint8_t>(selected.period_number);
    const auto date = core::Date::try_parse(selected.date);
    booking.date = date.value_or(core::Date());
    try {
      journal::refuse_closed_booking_periods(conn, booking);
    } catch (const ApiError& e) {
      // Validation covers other refusals too, so the text decides. rfind with position 0 tests for
      // a prefix, because parameters follow the "|".
      const bool year_closed = e.kind() == core::ApiErrorKind::Validation &&
                               e.text().rfind("error.periods.year_closed|", 0) == 0;
      if (e.kind() == core::ApiErrorKind::PeriodClosed || year_closed) {
        throw ApiError::validation("error.bulk_edit.closed_periods_blocked");
      }
      // Any other refusal keeps its own message instead of being reported as a closed period.
      throw;
    }
  }
}

void refuse_too_many(std::int64_t count, std::int64_t limit) {
  // A count equal to the limit passes: with a limit of 500, 500 bookings go through and 501 are
  // refused with "count=501&limit=500".
  if (count > limit) {
    throw ApiError::validation(fmt::format("error.bulk_edit.too_many_transactions|count={}&limit={}", count, limit));
  }
}

// Moves the selected lines of each pair's source account to its target in
// one statement, so a line moved onto an account that is itself a source
// is not moved again. Returns the lines changed.
std::int64_t move_lines(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Without pairs the CASE below would have no WHEN branch, which is not valid SQL.
  if (pairs.empty()) return 0;
  std::string sql = "UPDATE transaction_lines SET account_id = CASE account_id";
  std::vector<std::string> params;
  // For the pairs 1500 to 1510 and 1510 to 1520 this binds 1500, 1510, 1510, 1520. CASE looks at
  // the account a row had before the update, so a line on 1500 ends on 1510, while two separate
  // updates would carry it on to 1520.
  for (const auto& [from, to] : pairs) {
    sql += " WHEN ? THEN ?";
    params.insert(params.end(), {from, to});
  }
  // The CASE has no ELSE, so a line on an account outside the pairs would get a NULL account. The
  // condition on the source accounts below is what keeps such lines out. The placeholders are
  // positional, so parameters must be pushed in the order their "?" appears in the text.
  sql += " END WHERE company_id = ?";
  params.push_back(company_id);
  push_account_condition(sql, params, "account_id", sources_of(pairs));
  sql += " AND transaction_id IN (SELECT t.id FROM transactions t WHERE t.company_id = ?";
  params.push_back(company_id);
  push_bulk_filter_clauses(sql, params, filter);
  sql += ")";
  SQLite::Statement q(conn.db(), sql);
  bind_texts(q, params);
  // SQLite counts the rows the WHERE clause matched, so a line whose source and target are the
  // same account counts as changed as well.
  return q.exec();
}

// Moves lines account by account after the locks and the limit, counting
// before anything moves.
Outcome move_pairs(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  const AccountCondition sources = sources_of(pairs);
  const auto selection = select_bulk_lines(conn, company_id, filter, sources, 0);
  refuse_too_many(selection.tx_count, max_bulk_transactions(conn, company_id));
  // Must run before move_lines: the bookings are found by the source accounts, and once the lines
  // have moved the same selection would no longer find them there.
  refuse_closed_bookings(conn, company_id, selected_bookings(conn, company_id, filter, sources));
  const std::int64_t moved = move_lines(conn, company_id, filter, pairs);
  Outcome out;
  // The booking count dates from before the update, the line count from the update itself. An edit
  // that selects nothing still reports "applied", with zeros.
  out.result = {"applied", selection.tx_count, moved, std::nullopt};
  return out;
}

// A line may only be moved onto an account of the company's chart; every
// report sums by the chart, so a line elsewhere would drop out of them.
void refuse_target_outside_chart(storage::Lease& conn, const std::string& company_id, const std::string& account) {
  storage::CachedQuery target(conn, "SELECT 1 FROM ledger_accounts WHERE company_id = ?1 AND id = ?2");
  target->bind(1, company_id);
  target->bind(2, account);
  if (!target->executeStep()) throw ApiError::refusal("error.bulk_edit.target_account_missing", {{"account_id", account}});
}

Outcome move_account(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                     const MoveAccount& action) {
  const std::string& source = move_source_account(filter);
  // Comes ahead of the counting, so a missing target is reported even when the selection would
  // also exceed the limit or touch a closed period.
  refuse_target_outside_chart(conn, company_id, action.new_account_id);
  Outcome out = move_pairs(conn, company_id, filter, {{source, action.new_account_id}});
  out.audit_action = "bulk_move_account";
  return out;
}

Outcome change_vat_code(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                        const ChangeVatCode& action) {
  // The pairs are worked out inside the write transaction, so the chart that was checked for the
  // targets is the chart the lines move in.
  Outcome out = move_pairs(conn, company_id, filter, vat_code_change_pairs(conn, company_id, action));
  out.result.note = "BTW-rekening-regels gewijzigd van " + action.from_vat_code_id + " \xE2\x86\x92 " +
                    action.to_vat_code_id;
  out.audit_action = "bulk_change_vat_code";
  return out;
}

// Runs before a connection is taken. The size limit applies to the decoded bytes, not to the
// longer base64 text, and data of exactly kMaxAttachmentBytes is accepted.
std::vector<std::uint8_t> decode_attachment(const AddAttachment& action) {
  std::vector<std::uint8_t> data;
  try {
    data = core::base64_decode(action.data_base64);
  } catch (const core::DecodeError& e) {
    throw ApiError::validation(std::string("error.bulk_edit.bad_base64|reason=") + e.what());
  }
  if (data.empty()) throw ApiError::validation("error.bulk_edit.empty_attachment");
  if (data.size() > kMaxAttachmentBytes) throw ApiError::validation("error.bulk_edit.attachment_too_large");
  return data;
}

Outcome add_attachment(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter,
                       const AddAttachment& action, const std::vector<std::uint8_t>& data,
                       const std::optional<std::string>& user) {
  Outcome out;
  out.audit_action = "bulk_add_attachment";
  const AccountCondition accounts =
      filter.account_id ? AccountCondition(std::vector<std::string>{*filter.account_id}) : std::nullopt;
  const auto bookings = selected_bookings(conn, company_id, filter, accounts);
  if (bookings.empty()) {
    // Finding no booking is an answer and not an error: the caller still writes an audit entry,
    // with zero counts, and commits.
    out.result = {"no_match", 0, 0, std::nullopt};
    return out;
  }
  const auto count = static_cast<std::int64_t>(bookings.size());
  refuse_too_many(count, max_bulk_transactions(conn, company_id));
  // Each booking stores its own copy of the data. At the largest attachment, 26,214,400 bytes, 10
  // bookings need 262,144,000 and pass, while 11 need 288,358,400 and are refused. The product is
  // taken in 64 bits.
  if (static_cast<std::uint64_t>(count) * data.size() > kMaxStoredAttachmentBytes) {
    throw ApiError::validation(
        fmt::format("error.bulk_edit.attachments_too_large|limit={}", kMaxStoredAttachmentBytes));
  }
  // Taken once, so the documents of one edit share the same upload time.
  const std::string uploaded_at = core::format_sqlite_utc(core::now());
  for (const auto& booking : bookings) {
    storage::CachedQuery q(conn,
                           "INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, size_bytes, "
                           "data, uploaded_at, uploaded_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    q->bind(1, "doc-" + core::random_uuid_v4());
    q->bind(2, company_id);
    q->bind(3, booking.id);
    q->bind(4, action.filename);
    q->bind(5, action.mime_type);
    q->bind(6, static_cast<std::int64_t>(data.size()));
    // The cast to int cannot overflow, because decode_attachment has refused data above
    // kMaxAttachmentBytes.
    q->bind(7, data.data(), static_cast<int>(data.size()));
    q->bind(8, uploaded_at);
    storage::bind_optional(*q, 9, user);
    q->exec();
  }
  // One document is stored per booking, so the same count serves as bookings and as lines.
  out.result = {"applied", count, count,
                "Bijlage '" + action.filename + "' gekoppeld aan " + std::to_string(count) + " boekingen"};
  return out;
}

Outcome recompute_margin(storage::Lease& conn, const std::string& company_id, const BulkFilter& filter) {
  const auto periods = recompute_margin_totals(conn, company_id, filter);
  Outcome out;
  out.audit_action = "bulk_recompute_margin";
  // For this action the line count holds the number of margin periods, and the booking count stays
  // 0.
  out.result = {"applied", 0, periods, std::to_string(periods) + " margin-periode(s) herberekend"};
  return out;
}

// An absent value is written as null, so the audit details keep the same keys whichever filters
// were set.
Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string audit_details(const char* action, const BulkFilter& filter, const BulkApplyResult& result,
                          const std::optional<std::string>& user) {
  const Json details{{"action", action},
                     {"filter",
                      Json{{"account_id", optional_json(filter.account_id)},
                           {"journal_id", optional_json(filter.journal_id)},
                           {"date_from", optional_json(filter.date_from)},
                           {"date_to", optional_json(filter.date_to)},
                           {"fiscal_year", filter.fiscal_year ? Json(*filter.fiscal_year) : Json(nullptr)},
                           {"relation_id", optional_json(filter.relation_id)}}},
                     {"affected_transactions", result.affected_transactions},
                     {"affected_lines", result.affected_lines},
                     {"user", optional_json(user)}};
  return details.dump();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> vat_code_change_pairs(storage::Lease& conn,
                                                                       const std::string& company_id,
                                                                       const ChangeVatCode& action) {
  const auto from = fetch_vat_code_accounts(conn, company_id, action.from_vat_code_id);
  const auto to = fetch_vat_code_accounts(conn, company_id, action.to_vat_code_id);
  auto pairs = vat_account_pairs(from, to);
  // Just the targets are checked against the chart; a source account missing from it does not stop
  // the change.
  for (const auto& [source, target] : pairs) refuse_target_outside_chart(conn, company_id, target);
  return pairs;
}

// The reference points into the filter, so the filter must outlive its use.
const std::string& move_source_account(const BulkFilter& filter) {
  if (!filter.account_id) throw ApiError::validation("error.bulk_edit.account_filter_required");
  return *filter.account_id;
}

BulkApplyResult apply_bulk_edit(storage::Pool& pool, const std::string& company_id,
                                const std::optional<std::string>& user, const BulkRequest& request) {
  const BulkFilter& filter = request.filter;
  // Checks that need no database come first and cost no lock.
  std::vector<std::uint8_t> attachment;
  if (const auto* add = std::get_if<AddAttachment>(&request.action.value)) attachment = decode_attachment(*add);
  // Called for its refusal alone; the returned account is dropped here and fetched again in
  // move_account.
  if (std::holds_alternative<MoveAccount>(request.action.value)) move_source_account(filter);

  return storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    const Outcome outcome = std::visit(
        [&](const auto& action) -> Outcome {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, MoveAccount>) {
            return move_account(lease, company_id, filter, action);
          } else if constexpr (std::is_same_v<A, ChangeVatCode>) {
            return change_vat_code(lease, company_id, filter, action);
          } else if constexpr (std::is_same_v<A, AddAttachment>) {
            return add_attachment(lease, company_id, filter, action, attachment, user);
          } else {
            // This branch takes whatever action the ones above do not name, so a new action type
            // needs its own branch or it would run as a margin recompute.
            return recompute_margin(lease, company_id, filter);
          }
        },
        request.action.value);
    // Written through the same lease before the commit, so if the entry cannot be written the edit
    // is not committed either. The number of affected bookings, as text, is passed along with
    // "transaction".
    storage::append_audit_log_in(lease, company_id, std::nullopt, outcome.audit_action, "transaction",
                                 std::to_string(outcome.result.affected_transactions),
                                 audit_details(outcome.audit_action, filter, outcome.result, user));
    tx.commit();
    return outcome.result;
  });
}

}  // namespace morvinta::bulk
