/*
 * Sums up statement lines while they are read and afterwards compares the sums with what the
 * statements say of themselves. Totals, counts and a few positions are kept per run number, so the
 * lines themselves need not be held. The warnings are complete only once every line has been
 * passed in, and the heads tell which run belongs to which statement. Findings are returned as
 * JSON and stop nothing here.
 */
#include "modules/bank/statement_checks.hpp"

#include <fmt/format.h>

namespace morvinta::bank {

namespace {

using Json = nlohmann::ordered_json;

// The positions a warning lists; the count says how many there are.
constexpr std::size_t kListedLines = 20;

// Gives the three keys all findings share; the caller adds those of its kind.
Json finding(const char* kind, std::size_t statement, std::string message) {
  Json out;
  out["kind"] = kind;
  out["statement"] = statement;
  out["message"] = std::move(message);
  return out;
}

}  // namespace

// The count runs on after the list is full: 25 lines give a count of 25 and the first 20
// positions.
void StatementChecks::Lines::add(std::size_t entry, const core::Decimal& amount) {
  if (count++ == 0) first_amount = amount.to_string();
  if (first.size() < kListedLines) first.push_back(entry);
}

void StatementChecks::line(std::size_t run, const BankEntry& e) {
  Run& r = runs_[run];
  // Positions count from 0 within the run, and lines without a finding count too.
  const std::size_t entry = r.lines++;
  if (!r.total_overflowed) {
    // Credits add and debits subtract, so the total is the change the lines make to the balance.
    const auto total = e.credit_debit == CreditDebit::Credit ? r.total.checked_add(e.amount) : r.total.checked_sub(e.amount);
    if (total) {
      r.total = *total;
    } else {
      // The flag stays set for the rest of the run: the total now lacks a line, and the balance
      // check must not use it.
      r.total_overflowed = true;
    }
  }
  // An amount such as 12.345 changes when rounded to cents and is noted; 12.34 does not.
  if (e.amount.round_dp(2) != e.amount) r.sub_cent.add(entry, e.amount);
  if (e.amount_currency) r.currencies[*e.amount_currency].add(entry, e.amount);
}

Json StatementChecks::warnings(const StatementHeads& heads, std::string_view company_currency) const {
  Json out = Json::array();
  // A CSV export says nothing of itself (no balances, no count): a file
  // that yields no line would otherwise look like a month without payments.
  if (heads.file.source_format == SourceFormat::Csv && runs_.empty()) {
    out.push_back(finding("no_lines", 0, "The file yields no statement line: nothing is staged"));
  }
  // Stands in for a statement without lines. Its total is zero, so the closing balance must then
  // equal the opening one. It is static because `run` points to it.
  static const Run kNoLines;
  for (std::size_t i = 0; i < heads.file.statements.size(); ++i) {
    const BankStatement& s = heads.file.statements[i];
    const Run* run = &kNoLines;
    if (const auto number = heads.runs.at(i)) {
      if (const auto found = runs_.find(*number); found != runs_.end()) run = &found->second;
    }
    // A CAMT.053 or MT940 statement carries both balances; one it leaves
    // out is shown as 0, which is no balance of the account. (A CSV export
    // gives none, as its format has none.)
    if (heads.file.source_format != SourceFormat::Csv) {
      for (const auto& [given, which] : {std::pair{s.opening_balance_given, "opening"}, {s.closing_balance_given, "closing"}}) {
        if (given) continue;
        Json w = finding("balance_missing", i,
                         fmt::format("The statement gives no {} balance: the 0 shown is none of the account's", which));
        w["balance"] = which;
        out.push_back(std::move(w));
      }
    }
    // Both balances must come from the file, as a missing one shows as 0 and would make a false
    // difference.
    if (s.opening_balance_given && s.closing_balance_given && !run->total_overflowed) {
      const auto expected = s.opening_balance.checked_add(run->total);
      // With opening 100.00, a credit of 50.00 and a debit of 20.00, 130.00 is expected; a closing
      // balance of 125.00 gives a difference of -5.00. An overflow in either step leaves no
      // difference and so no finding.
      const auto difference = expected ? s.closing_balance.checked_sub(*expected) : std::nullopt;
      if (difference && !difference->is_zero()) {
        Json w = finding("balance_difference", i,
                         fmt::format("The opening balance {} and the lines ({}) make {}, but the closing balance "
                                     "is {} (a difference of {})",
                                     s.opening_balance.to_string(), run->total.to_string(), expected->to_string(),
                                     s.closing_balance.to_string(), difference->to_string()));
        w["opening_balance"] = s.opening_balance.to_string();
        w["lines_total"] = run->total.to_string();
        w["closing_balance"] = s.closing_balance.to_string();
        w["difference"] = difference->to_string();
        out.push_back(std::move(w));
      }
    }
    // Without currency_given the currency may be just the default EUR, which says nothing about
    // the file.
    if (s.currency_given && s.currency != company_currency) {
      Json w = finding("currency", i,
                       fmt::format("The statement is in {}, the company's currency is {}", s.currency,
                                   company_currency));
      w["currency"] = s.currency;
      w["company_currency"] = company_currency;
      out.push_back(std::move(w));
    }
    // Gives one finding per foreign currency, however many lines are in it.
    for (const auto& [currency, lines] : run->currencies) {
      if (currency == s.currency) continue;
      Json w = finding("line_currency", i,
                       fmt::format("{} line(s) are in {}, the statement's account is in {}", lines.count, currency,
                                   s.currency));
      w["currency"] = currency;
      w["count"] = lines.count;
      w["entries"] = lines.first;
      out.push_back(std::move(w));
    }
    if (run->sub_cent.count > 0) {
      Json w = finding("amount_precision", i,
                       fmt::format("{} amount(s) have more than two decimals, the first {}: booked amounts are in "
                                   "cents",
                                   run->sub_cent.count, run->sub_cent.first_amount));
      w["count"] = run->sub_cent.count;
      w["entries"] = run->sub_cent.first;
      out.push_back(std::move(w));
    }
  }
  return out;
}

}  // namespace morvinta::bank
