#include "modules/xaf/opening_items.hpp"

#include <map>
#include <optional>

#include <fmt/format.h>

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
// up. Items that fall short of their account on its own side are the shape
// this program's earlier files had (they left out the part of an account's
// start on no relation): what they leave is a part on no relation, and the
// warnings say so. Any other difference (items beyond their account, or on
// its other side: a typing error, an item edited without its account) is
// refused naming the account and both sums, whoever wrote the file.
void check_items_against_their_accounts(const ParsedOpeningBalance& opening,
                                        const std::vector<std::vector<const ParsedOpeningItem*>>& items_of,
                                        std::vector<std::string>& warnings) {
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
    const bool short_on_own_side = sums.lines.is_positive()   ? !sums.items.is_negative() && sums.items < sums.lines
                                   : sums.lines.is_negative() ? !sums.items.is_positive() && sums.lines < sums.items
                                                              : false;
    if (!short_on_own_side) {
      throw ApiError::import_error(fmt::format(
          "The opening balance's subledger items on account {} sum to {}, the account's opening lines to {}: they "
          "differ by {}",
          core::excerpt(account), with_side(sums.items), with_side(sums.lines),
          shown((sums.items - sums.lines).abs())));
    }
    warnings.push_back(fmt::format(
        "The opening balance's subledger items on account {} sum to {}, the account's opening lines to {}: the {} "
        "they leave out is booked on no relation, as the file holds it",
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

ParsedTransaction booking_of(const ParsedOpeningBalance& opening, std::int32_t fiscal_year, unsigned start_month,
                             const OpeningReading& reading, std::vector<std::string>& warnings) {
  ParsedTransaction t;
  t.description = opening.description.empty() ? fmt::format("Opening balance {}", fiscal_year) : opening.description;
  t.date = opening.date;
  if (!opening.dated || fiscal_year_of(opening.date, start_month) != fiscal_year) {
    t.date = core::checked_date_from_ymd(fiscal_year, start_month, 1);
  }
  t.period_number = 0;
  const auto items_of = reading.with_items ? items_by_line(opening)
                                           : std::vector<std::vector<const ParsedOpeningItem*>>(opening.lines.size());
  if (reading.with_items) check_items_against_their_accounts(opening, items_of, warnings);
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

}  // namespace

bool written_by_this_program(const XafHeader& header) { return header.software_desc == kSoftwareDesc; }

ParsedTransaction opening_booking(const ParsedOpeningBalance& opening, std::int32_t fiscal_year,
                                  unsigned start_month, const OpeningReading& reading,
                                  std::vector<std::string>& warnings) {
  try {
    return booking_of(opening, fiscal_year, start_month, reading, warnings);
  } catch (const core::DecimalError& e) {
    throw ApiError::import_error(fmt::format("The opening balance's amounts cannot be summed: {}", e.what()));
  }
}

}  // namespace morvinta::xaf
