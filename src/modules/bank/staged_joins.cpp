#include "modules/bank/staged_joins.hpp"

#include "modules/bank/staging.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::bank {

namespace {

std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// Identical lines of one upload are numbered in their identity; a repeat
// further than this is not looked for.
constexpr std::size_t kOccurrences = 64;

}  // namespace

StagedJoins::Day& StagedJoins::day_of(const std::string& date, const char* side) {
  const auto key = std::make_pair(date, std::string(side));
  if (const auto found = days_.find(key); found != days_.end()) return found->second;
  Day& day = days_[key];
  storage::CachedQuery q(conn_,
                         "SELECT amount, bank_account_iban, description, dedup_hash FROM bank_staging_lines "
                         "WHERE company_id = ?1 AND statement_date = ?2 AND debit_credit = ?3");
  q->bind(1, company_id_);
  q->bind(2, date);
  q->bind(3, side);
  while (q->executeStep()) {
    Row row;
    row.amount = q->getColumn(0).getString();
    row.own_iban = q->getColumn(1).getString();
    row.description = q->getColumn(2).getString();
    row.hash = q->getColumn(3).getString();
    row.without_blanks = without_blanks(row.description);
    day.hashes.insert(row.hash);
    day.accounts_amounts.emplace(row.own_iban, row.amount);
    day.rows.push_back(std::move(row));
  }
  return day;
}

bool StagedJoins::holds(const std::string& own_iban, const BankEntry& e) {
  const Day& day = day_of(e.date.to_string(), side_name(e.credit_debit));
  return day.accounts_amounts.contains({own_iban, e.amount.to_string()});
}

bool StagedJoins::staged(const BankEntry& e, const std::string& hash) {
  return day_of(e.date.to_string(), side_name(e.credit_debit)).hashes.contains(hash);
}

std::optional<std::string> StagedJoins::find(const std::string& own_iban, const BankEntry& e,
                                             const std::vector<const std::optional<std::string>*>& references) {
  const std::string date = e.date.to_string();
  const char* side = side_name(e.credit_debit);
  const std::string amount = e.amount.to_string();
  const std::string text = without_blanks(e.description);
  for (const Row& row : day_of(date, side).rows) {
    if (row.amount != amount || row.own_iban != own_iban || row.without_blanks != text || claimed(row.hash)) continue;
    // The row's own hash says it was staged for this line: its reference
    // (which the row does not keep) and its place among identical lines.
    for (const std::optional<std::string>* reference : references) {
      const std::string& ref = e.entry_id ? *e.entry_id : *reference ? **reference : std::string();
      for (std::size_t occurrence = 0; occurrence < kOccurrences; ++occurrence) {
        if (staging_dedup_hash(company_id_, date, amount, side, row.description, own_iban, ref, occurrence) == row.hash) {
          claim(row.hash);
          return row.hash;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace morvinta::bank
