#include "modules/xaf/import_lines.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "books/base_amounts.hpp"
#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"
#include "modules/xaf/export.hpp"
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

core::Decimal signed_amount(const core::Decimal& amount, core::DebitCredit side) {
  return side == core::DebitCredit::Credit ? -amount : amount;
}

// The items on an account's opening lines state how its opening is made
// up. Where they sum to another amount than the account's lines, a file of
// another package (a typing error, or an item edited without its account)
// is refused, naming the account, both sums and the difference, rather
// than booked with its debtors and its account disagreeing. A file this
// program wrote is read as its books were: its earlier builds left out of
// the items the part of an account's start on no relation, which is then
// what the items leave of each line, and the warnings say so.
void check_items_against_their_accounts(const ParsedOpeningBalance& opening,
                                        const std::vector<std::vector<const ParsedOpeningItem*>>& items_of,
                                        bool own_file, std::vector<std::string>& warnings) {
  struct Sums {
    core::Decimal lines, items;
    bool has_items = false;
  };
  std::map<std::string, Sums> of_account;
  for (std::size_t i = 0; i < opening.lines.size(); ++i) {
    const auto& line = opening.lines[i];
    auto& sums = of_account[line.account_id];
    sums.lines += signed_amount(line.amount, line.side);
    for (const auto* item : items_of[i]) {
      sums.items += signed_amount(item->amount, item->side);
      sums.has_items = true;
    }
  }
  for (const auto& [account, sums] : of_account) {
    if (!sums.has_items || sums.items == sums.lines) continue;
    if (!own_file) {
      throw ApiError::import_error(fmt::format(
          "The opening balance's subledger items on account {} sum to {}, the account's opening lines to {}: they "
          "differ by {}",
          core::excerpt(account), with_side(sums.items), with_side(sums.lines),
          shown((sums.items - sums.lines).abs())));
    }
    warnings.push_back(fmt::format(
        "The opening balance's subledger items on account {} sum to {}, the account's opening lines to {}: the {} "
        "they leave out is booked on no relation, as this program's earlier audit files left out the part of an "
        "account's start on no relation",
        core::excerpt(account), with_side(sums.items), with_side(sums.lines), with_side(sums.lines - sums.items)));
  }
}

// The opening's items by the line they name; Import refusal for an item
// naming no line of the section.
std::vector<std::vector<const ParsedOpeningItem*>> items_by_line(const ParsedOpeningBalance& opening) {
  std::vector<std::vector<const ParsedOpeningItem*>> items_of(opening.lines.size());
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
  return items_of;
}

// A part of an opening line, on the side its sign gives it: no stored line
// holds a negative amount, so that the opening can be changed and reversed
// like any booking.
ParsedLine part_of(const ParsedLine& line, const core::Decimal& signed_part) {
  ParsedLine part = line;
  part.amount = signed_part.abs();
  if (!signed_part.is_zero()) part.side = signed_part.is_negative() ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  return part;
}

}  // namespace

bool written_by_this_program(const XafHeader& header) { return header.software_desc == kSoftwareDesc; }

ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year,
                                  unsigned start_month, const OpeningReading& reading,
                                  std::vector<std::string>& warnings) {
  ParsedTransaction t;
  t.description = opening.description.empty() ? fmt::format("Opening balance {}", fiscal_year) : opening.description;
  t.date = opening.date;
  if (!opening.dated || fiscal_year_of(opening.date, start_month) != fiscal_year) {
    t.date = core::checked_date_from_ymd(fiscal_year, start_month, 1);
  }
  t.period_number = 0;
  const auto items_of = reading.with_items ? items_by_line(opening)
                                           : std::vector<std::vector<const ParsedOpeningItem*>>(opening.lines.size());
  if (reading.with_items) check_items_against_their_accounts(opening, items_of, reading.own_file, warnings);
  // Each item is a part of its line on the side of its own sign (a payment
  // on account beside an invoice is a credit on the debtors' account),
  // what the items leave of the line a part on no relation: the account's
  // balance and every relation's items are the file's, and the account's
  // debit and credit columns show the items.
  std::vector<std::optional<core::Date>> dated;  // per line of `t`: an item's invoice date
  for (std::size_t i = 0; i < opening.lines.size(); ++i) {
    const auto& line = opening.lines[i];
    core::Decimal rest = signed_amount(line.amount, line.side);
    for (const auto* item : items_of[i]) {
      const auto amount = signed_amount(item->amount, item->side);
      ParsedLine part = part_of(line, amount);
      part.relation_id = item->relation_id;
      part.invoice_ref = item->invoice_ref;
      t.lines.push_back(std::move(part));
      dated.push_back(item->invoice_date);
      rest = rest - amount;
    }
    if (items_of[i].empty() || !rest.is_zero()) {
      t.lines.push_back(part_of(line, rest));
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
