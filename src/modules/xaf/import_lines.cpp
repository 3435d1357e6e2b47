#include "modules/xaf/import_lines.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "books/base_amounts.hpp"
#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"
#include "modules/xaf/import_placement.hpp"

namespace morvinta::xaf {

using core::ApiError;

namespace {

// An amount as the file writes one: at least two decimals.
std::string shown(const core::Decimal& amount) {
  return (amount.scale() < 2 ? amount.with_scale(2) : amount).to_string();
}

std::string with_side(const core::Decimal& signed_amount) {
  return fmt::format("{} {}", shown(signed_amount.abs()), signed_amount.is_negative() ? "credit" : "debit");
}

// The items on an account's opening lines state how its opening is made
// up: a file whose items sum to another amount than the account's lines
// (a typing error, or an item edited without its account) is refused,
// naming the account, both sums and the difference, rather than booked
// with its debtors and its account disagreeing.
void refuse_items_off_their_accounts(const ParsedOpeningBalance& opening,
                                     const std::vector<std::vector<const ParsedOpeningItem*>>& items_of) {
  struct Sums {
    core::Decimal lines, items;
    bool has_items = false;
  };
  std::map<std::string, Sums> of_account;
  for (std::size_t i = 0; i < opening.lines.size(); ++i) {
    const auto& line = opening.lines[i];
    auto& sums = of_account[line.account_id];
    sums.lines += line.side == core::DebitCredit::Credit ? -line.amount : line.amount;
    for (const auto* item : items_of[i]) {
      sums.items += item->side == core::DebitCredit::Credit ? -item->amount : item->amount;
      sums.has_items = true;
    }
  }
  for (const auto& [account, sums] : of_account) {
    if (!sums.has_items || sums.items == sums.lines) continue;
    throw ApiError::import_error(fmt::format(
        "The opening balance's subledger items on account {} sum to {}, the account's opening lines to {}: they "
        "differ by {}",
        core::excerpt(account), with_side(sums.items), with_side(sums.lines), shown((sums.items - sums.lines).abs())));
  }
}

}  // namespace

ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year,
                                  unsigned start_month, bool with_items) {
  ParsedTransaction t;
  t.description = opening.description.empty() ? fmt::format("Opening balance {}", fiscal_year) : opening.description;
  t.date = opening.date;
  if (!opening.dated || fiscal_year_of(opening.date, start_month) != fiscal_year) {
    t.date = core::checked_date_from_ymd(fiscal_year, start_month, 1);
  }
  t.period_number = 0;
  std::vector<std::vector<const ParsedOpeningItem*>> items_of(opening.lines.size());
  std::vector<std::optional<core::Date>> dated;  // per line of `t`: an item's invoice date
  if (with_items) {
    std::map<std::string, std::size_t> line_at;
    for (std::size_t i = 0; i < opening.line_nrs.size() && i < opening.lines.size(); ++i) {
      line_at.emplace(opening.line_nrs[i], i);
    }
    for (const auto& item : opening.items) {
      const auto at = line_at.find(item.opening_line);
      if (at == line_at.end()) {
        throw ApiError::import_error(fmt::format(
            "The opening balance's subledger line {} names opening line {}, which the opening balance does not have",
            core::excerpt(item.nr), core::excerpt(item.opening_line)));
      }
      items_of[at->second].push_back(&item);
    }
  }
  const auto signed_amount = [](const core::Decimal& amount, core::DebitCredit side) {
    return side == core::DebitCredit::Credit ? -amount : amount;
  };
  if (with_items) refuse_items_off_their_accounts(opening, items_of);
  // Each part of a line stays on the line's side, an item of the other
  // side (a payment on account beside an invoice) as a negative amount on
  // it: the account's debit and credit columns stay as the file states
  // them, and its items as their relations hold them.
  const auto on_side = [&](const core::Decimal& signed_part, core::DebitCredit side) {
    return side == core::DebitCredit::Credit ? -signed_part : signed_part;
  };
  for (std::size_t i = 0; i < opening.lines.size(); ++i) {
    const auto& line = opening.lines[i];
    if (items_of[i].empty()) {
      t.lines.push_back(line);
      dated.emplace_back();
      continue;
    }
    core::Decimal rest = signed_amount(line.amount, line.side);
    for (const auto* item : items_of[i]) {
      ParsedLine part = line;
      part.amount = on_side(signed_amount(item->amount, item->side), line.side);
      part.relation_id = item->relation_id;
      part.invoice_ref = item->invoice_ref;
      t.lines.push_back(std::move(part));
      dated.push_back(item->invoice_date);
      rest = rest - signed_amount(item->amount, item->side);
    }
    if (!rest.is_zero()) {
      ParsedLine part = line;
      part.amount = on_side(rest, line.side);
      t.lines.push_back(std::move(part));
      dated.emplace_back();
    }
  }
  // An item carried keeps its invoice's date as its line's own, so that
  // it ages from the invoice and not from the opening.
  std::int64_t nr = 0;
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    auto& line = t.lines[i];
    line.line_nr = ++nr;
    line.description = t.description;
    line.effective_date = dated[i].value_or(t.date);
  }
  return t;
}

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
