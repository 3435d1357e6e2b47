/*
 * Gives statement lines their identity, hands an upload's lines to the staging inbox, and moves a
 * staged row between "unbooked" and "booked". A booking finds its row by date, side, description
 * and amount, or by id, and gets the stored proposal with it; it then marks the row with its
 * transaction id, which taking the booking back must name again. The row's status carries the
 * state between these calls. Each query is limited to one company.
 */
#include "modules/bank/staging.hpp"

#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "modules/bank/staging_batch.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::bank {

using storage::bind_optional;

// StagedJoins recomputes this hash to recognise rows already stored, so another order of parts,
// separator or spelling of a value would make known lines look new.
std::string staging_dedup_hash(std::string_view company_id, std::string_view date, std::string_view amount,
                               std::string_view side, std::string_view description, std::string_view own_iban,
                               std::string_view entry_reference, std::size_t occurrence) {
  std::string text;
  // Only a size hint: the 32 allows for the side, the separators and the number.
  text.reserve(company_id.size() + date.size() + amount.size() + description.size() + own_iban.size() +
               entry_reference.size() + 32);
  // An empty part still leaves its separator, so the places stay fixed: company "c1",
  // "2024-05-01", "12.50", "Credit", "Rent", no account, no reference and occurrence 0 give
  // "c1|2024-05-01|12.50|Credit|Rent|||0".
  for (const std::string_view part : {company_id, date, amount, side, description, own_iban, entry_reference}) {
    text.append(part);
    text.push_back('|');
  }
  text.append(std::to_string(occurrence));
  return core::sha256_hex(text);
}

std::size_t stage_statement_lines(storage::Lease& conn, std::string_view company_id, const BankStatementFile& file) {
  // One batch spans all statements of the file, and each entry goes in with its own statement's
  // account. The connection is first used by insert.
  StagingBatch batch{std::string(company_id)};
  for (const auto& statement : file.statements) {
    for (const auto& e : statement.entries) batch.add(statement.account_iban, e);
  }
  return batch.insert(conn);
}

std::vector<InvoiceSplit> splits_from_text(std::string_view text) {
  std::vector<InvoiceSplit> out;
  if (text.empty()) return out;
  // With exceptions switched off, malformed JSON gives a discarded value, which is no array and so
  // ends as an empty list.
  const auto list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    const auto ref = item.find("invoice_ref");
    const auto amount = item.find("amount");
    // One bad item drops the whole split, not just itself: with two invoices of 40.00 and 60.00,
    // keeping only the readable one would propose paying part of the line. The amount has to be a
    // JSON string; a bare number counts as unreadable.
    if (!item.is_object() || ref == item.end() || amount == item.end() || !ref->is_string() || !amount->is_string()) {
      return {};
    }
    const auto value = core::Decimal::try_parse(amount->get<std::string>());
    if (!value) return {};
    out.push_back({ref->get<std::string>(), *value});
  }
  return out;
}

namespace {

// The proposal columns of a staged line, at `first` and the two after it.
void read_proposal(SQLite::Statement& q, int first, StagedLine& line) {
  // Keeps a NULL column apart from an empty text.
  const auto optional_text = [&](int column) -> std::optional<std::string> {
    if (q.getColumn(column).isNull()) return std::nullopt;
    return q.getColumn(column).getString();
  };
  line.suggested_account_id = optional_text(first);
  line.suggested_relation_id = optional_text(first + 1);
  // A NULL leaves the list empty, as a line without a split has it.
  if (!q.getColumn(first + 2).isNull()) line.suggested_splits = splits_from_text(q.getColumn(first + 2).getText());
}

}  // namespace

std::vector<StagedLine> staged_lines_of(storage::Lease& conn, std::string_view company_id, const core::Date& date,
                                        CreditDebit side, std::string_view description, const core::Decimal& amount) {
  // Through the index on exactly these columns, whatever the statistics
  // say: the few lines of one date, side and description.
  storage::CachedQuery q(conn,
                         "SELECT id, amount, status, booked_transaction_id, suggested_account_id, "
                         "suggested_relation_id, suggested_splits FROM bank_staging_lines "
                         "INDEXED BY idx_bank_staging_lookup WHERE company_id = ?1 AND statement_date = ?2 "
                         "AND debit_credit = ?3 AND description = ?4 AND status != 'dismissed' ORDER BY id");
  q->bind(1, std::string(company_id));
  q->bind(2, date.to_string());
  q->bind(3, side_name(side));
  q->bind(4, std::string(description));
  std::vector<StagedLine> lines;
  while (q->executeStep()) {
    // Amounts are stored as text, so they are compared here as decimals and not in the SQL, where
    // "12.50" would not equal "12.5". A row whose amount cannot be parsed is passed over.
    const auto stored = core::Decimal::try_parse(q->getColumn(1).getString());
    if (!stored || *stored != amount) continue;
    auto& line = lines.emplace_back();
    line.id = q->getColumn(0).getInt64();
    // The query leaves dismissed rows out, so a status other than "unbooked" means the row carries
    // a transaction.
    if (q->getColumn(2).getString() != "unbooked") line.booked_transaction_id = q->getColumn(3).getInt64();
    // Both queries select the three proposal columns in this order from index 4; a column added
    // before them shifts that number.
    read_proposal(*q, 4, line);
  }
  return lines;
}

std::optional<NamedStagedLine> staged_line_named(storage::Lease& conn, std::string_view company_id,
                                                 std::int64_t line_id) {
  storage::CachedQuery q(conn,
                         "SELECT status, booked_transaction_id, debit_credit, amount, suggested_account_id, "
                         "suggested_relation_id, suggested_splits FROM bank_staging_lines "
                         "WHERE company_id = ?1 AND id = ?2");
  q->bind(1, std::string(company_id));
  q->bind(2, line_id);
  if (!q->executeStep()) return std::nullopt;
  NamedStagedLine named;
  named.line.id = line_id;
  const std::string status = q->getColumn(0).getString();
  // Dismissed is reported, not filtered, so a caller can tell such a line from one the company
  // does not have.
  named.dismissed = status == "dismissed";
  if (status == "booked") named.line.booked_transaction_id = q->getColumn(1).getInt64();
  named.side = q->getColumn(2).getString() == "Credit" ? CreditDebit::Credit : CreditDebit::Debit;
  named.amount = core::Decimal::try_parse(q->getColumn(3).getString());
  read_proposal(*q, 4, named.line);
  return named;
}

// Builds on staged_line_named and folds its "dismissed" answer into none.
std::optional<StagedLine> staged_line(storage::Lease& conn, std::string_view company_id, std::int64_t line_id) {
  auto named = staged_line_named(conn, company_id, line_id);
  if (!named || named->dismissed) return std::nullopt;
  return std::move(named->line);
}

// The status condition lets only a waiting line be taken: a booked line keeps its first
// transaction and a dismissed one stays dismissed. In those cases no row changes, and the caller
// is not told.
void mark_staged_line_booked(storage::Lease& conn, std::string_view company_id, std::int64_t line_id,
                             std::int64_t transaction_id) {
  storage::CachedQuery q(conn,
                         "UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = ?3, "
                         "booked_at = datetime('now') WHERE company_id = ?1 AND id = ?2 AND status = 'unbooked'");
  q->bind(1, std::string(company_id));
  q->bind(2, line_id);
  q->bind(3, transaction_id);
  q->exec();
}

// The transaction id must match, so taking back transaction 7 does not release a line that is held
// by transaction 8.
void unmark_staged_line_booked(storage::Lease& conn, std::string_view company_id, std::int64_t line_id,
                               std::int64_t transaction_id) {
  storage::CachedQuery q(conn,
                         "UPDATE bank_staging_lines SET status = 'unbooked', booked_transaction_id = NULL, "
                         "booked_at = NULL WHERE company_id = ?1 AND id = ?2 AND booked_transaction_id = ?3 "
                         "AND status = 'booked'");
  q->bind(1, std::string(company_id));
  q->bind(2, line_id);
  q->bind(3, transaction_id);
  q->exec();
}

}  // namespace morvinta::bank
