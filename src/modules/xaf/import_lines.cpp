#include "modules/xaf/import_lines.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "books/base_amounts.hpp"
#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::xaf {

using core::ApiError;

std::optional<std::string> own_currency(const ParsedTransaction& t, const std::string& file_currency) {
  if (t.lines.empty()) return std::nullopt;
  std::optional<std::string> code;
  for (const auto& line : t.lines) {
    if (!line.cur_code || !line.cur_amount || (code && *code != *line.cur_code)) return std::nullopt;
    code = line.cur_code;
  }
  if (*code == file_currency) return std::nullopt;
  return code;
}

bool states_currency(const ParsedTransaction& t, const std::string& currency) {
  if (t.lines.empty()) return false;
  return std::all_of(t.lines.begin(), t.lines.end(),
                     [&](const ParsedLine& l) { return l.cur_code && l.cur_amount && *l.cur_code == currency; });
}

void check_own_currency_balance(const ParsedJournal& journal, const ParsedTransaction& t) {
  if (t.lines.empty() || !t.lines.front().cur_code || !states_currency(t, *t.lines.front().cur_code)) return;
  core::Decimal debit;
  core::Decimal credit;
  for (const auto& line : t.lines) {
    auto& total = line.side == core::DebitCredit::Credit ? credit : debit;
    total = total + *line.cur_amount;
  }
  if (debit == credit) return;
  const auto nr = t.file_nr.empty() ? std::to_string(t.number) : t.file_nr;
  throw ApiError::import_error(fmt::format(
      "Booking {} does not balance in its own currency {}: debit {}, credit {} (curAmnt)",
      core::excerpt(journal.id.empty() ? nr : journal.id + " " + nr), core::excerpt(*t.lines.front().cur_code),
      debit.to_string(), credit.to_string()));
}

void check_base_currency_lines(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base) {
  for (const auto& line : t.lines) {
    if (!line.cur_code || !line.cur_amount || *line.cur_code != base || *line.cur_amount == line.amount) continue;
    const auto nr = t.file_nr.empty() ? std::to_string(t.number) : t.file_nr;
    throw ApiError::import_error(fmt::format(
        "Booking {}, line {} states its amount in {} as {} beside amnt {}, which is in {} too",
        core::excerpt(journal.id.empty() ? nr : journal.id + " " + nr), line.line_nr, core::excerpt(base),
        line.cur_amount->to_string(), line.amount.to_string(), core::excerpt(base)));
  }
}

core::Decimal rate_giving(storage::Lease& lease, const core::Transaction& b, const std::string& base) {
  const auto gives_all = [&](const core::Decimal& rate) {
    for (const auto& line : b.lines) {
      const auto got = journal::base_amount_of(line.amount, rate);
      if (!got || *got != *line.base_amount) return false;
    }
    return true;
  };
  if (const auto found = books::find_pair_rate(lease, *b.currency, base, b.date.to_string())) {
    const auto rate = found->reversed ? books::inverted_rate(found->rate, 8) : std::optional{found->rate};
    if (rate && gives_all(*rate)) return *rate;
  }
  const core::TransactionLine* largest = nullptr;
  for (const auto& line : b.lines) {
    if (largest == nullptr || line.amount.abs() > largest->amount.abs()) largest = &line;
  }
  if (largest == nullptr || largest->amount.is_zero() || largest->base_amount->is_zero()) return core::Decimal(1);
  const core::Decimal quotient = largest->base_amount->abs() / largest->amount.abs();
  for (std::uint32_t places = 0; places <= 8; ++places) {
    const auto rate = quotient.round_dp(places);
    if (!rate.is_zero() && gives_all(rate)) return rate.normalized();
  }
  return quotient.round_dp(8).normalized();
}

}  // namespace morvinta::xaf
