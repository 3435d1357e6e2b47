/*
 * Works out in which currency an imported booking's amounts are held, and spreads conversion
 * roundings so that converted lines still add up. BaseCurrencyLines and StatedAmounts are fed
 * booking by booking while the file is being read, before its currency is certain; only afterwards
 * does file_currency settle it, and refuse and warn act on that answer. kept_currency puts a
 * booking through the same tests as StatedAmounts::note, so what one declines the other reports.
 * convert_by_account and rate_giving go opposite ways: the first derives base amounts from a rate,
 * the second a rate from base amounts.
 */
#include "modules/xaf/import_lines.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "books/base_amounts.hpp"
#include "books/booking_amounts.hpp"
#include "books/exchange_rates.hpp"
#include "core/api_error.hpp"
#include "core/text.hpp"

namespace morvinta::xaf {

using core::ApiError;

std::optional<std::string> own_currency(const ParsedTransaction& t, const std::string& file_currency) {
  if (t.lines.empty()) return std::nullopt;
  std::optional<std::string> code;
  for (const auto& line : t.lines) {
    // One line without a code or amount, or with a second code, disqualifies the whole booking, so
    // a returned code means that every line has both optionals set. kept_currency relies on this
    // when it calls held_in and own_sides, which dereference cur_amount unchecked.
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

namespace {

// Names the booking by the file's own number where it has one, else by the parsed number, after
// the journal id: id "20" and number 145 give "20 145".
std::string booking_name(const ParsedJournal& journal, const ParsedTransaction& t) {
  const auto nr = t.file_nr.empty() ? std::to_string(t.number) : t.file_nr;
  return journal.id.empty() ? nr : journal.id + " " + nr;
}

// The sides of the amounts a booking's lines state in their own currency.
std::pair<core::Decimal, core::Decimal> own_sides(const ParsedTransaction& t) {
  core::Decimal debit;
  core::Decimal credit;
  for (const auto& line : t.lines) {
    auto& total = line.side == core::DebitCredit::Credit ? credit : debit;
    // Requires cur_amount on every line. Amounts are added with the sign they have, so a negative
    // debit lowers the debit side and does not move to credit.
    total = total + *line.cur_amount;
  }
  return {debit, credit};
}

bool held_in(const ParsedTransaction& t, const std::string& currency) {
  return std::all_of(t.lines.begin(), t.lines.end(),
                     [&](const ParsedLine& l) { return books::fits_currency(currency, *l.cur_amount); });
}

}  // namespace

std::optional<std::string> kept_currency(const ParsedTransaction& t, const std::string& file_currency,
                                         const std::string& base) {
  auto code = own_currency(t, file_currency);
  // held_in has to come after own_currency has succeeded, since it reads each line's cur_amount
  // without a check.
  if (!code || *code == base || !held_in(t, *code)) return std::nullopt;
  const auto [debit, credit] = own_sides(t);
  if (debit != credit) return std::nullopt;
  return code;
}

void BaseCurrencyLines::note(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base) {
  // Only the first contradiction is kept, for the message. Skipping later bookings loses nothing:
  // once first_ is set, file_currency no longer looks at agreeing_.
  if (first_) return;
  for (const auto& line : t.lines) {
    if (!line.cur_code || !line.cur_amount || *line.cur_code != base) continue;
    if (*line.cur_amount == line.amount) {
      // A zero equals zero in any currency, so a line of 0.00 beside amnt 0.00 is no evidence that
      // the file's amounts are in the base.
      agreeing_ = agreeing_ || !line.amount.is_zero();
      continue;
    }
    first_ = Fault{booking_name(journal, t), line.line_nr, *line.cur_amount, line.amount};
    return;
  }
}

std::string BaseCurrencyLines::file_currency(const std::string& header, const std::string& base) const {
  // With base EUR and a header naming USD, a line stating EUR 100.00 at amnt 100.00 makes the
  // answer EUR; one further line stating EUR 92.00 at amnt 100.00 sets first_ and the header's USD
  // stands.
  if (header.empty() || (agreeing_ && !first_)) return base;
  return header;
}

void BaseCurrencyLines::refuse(const std::string& file_currency, const std::string& base) const {
  if (!first_ || file_currency != base) return;
  throw ApiError::import_error(fmt::format(
      "Booking {}, line {} states its amount in {} as {} beside amnt {}: the file's amounts are in {}, this "
      "company's base currency, and a line stating it states its amnt",
      core::excerpt(first_->booking), first_->line_nr, core::excerpt(base), first_->stated.to_string(),
      first_->amount.to_string(), core::excerpt(file_currency)));
}

void StatedAmounts::note(const ParsedJournal& journal, const ParsedTransaction& t, const std::string& base) {
  // Points into the booking's own lines, so it is valid only during this call; the name is copied
  // into the Booking kept.
  const std::string* own = nullptr;  // the first currency a line states
  bool two = false, plain = false;
  for (const auto& line : t.lines) {
    if (!line.cur_code || !line.cur_amount) {
      plain = true;
    } else if (own == nullptr) {
      own = &*line.cur_code;
    } else if (*own != *line.cur_code) {
      two = true;
    }
  }
  if (own == nullptr) return;
  // Starts as Mixed, which stands when a second currency or a line without one was seen. The
  // currency is then merely the first one stated, which is why warn does not judge a Mixed booking
  // by it.
  Booking kept{booking_name(journal, t), Why::Mixed, *own, {}, {}, {}};
  if (!two && !plain) {
    // Lines all in one currency: kept as stated where they balance and the
    // store holds them, unless that is the base.
    const auto [debit, credit] = own_sides(t);
    // The file's currency is still unknown here, so a booking wholly in that currency may be
    // recorded too; warn drops it later. The order of the tests picks the single reason given:
    // base first, then unfit, then unbalanced.
    if (*own == base) {
      kept.why = Why::InTheBase;
    } else if (!held_in(t, *own)) {
      kept.why = Why::Unfit;
    } else if (debit != credit) {
      kept.why = Why::Unbalanced;
      kept.debit = debit;
      kept.credit = credit;
    } else {
      return;
    }
  }
  for (const auto& line : t.lines) {
    if (line.cur_code && line.cur_amount) kept.lines.push_back({line.line_nr, *line.cur_code, *line.cur_amount});
  }
  bookings_.push_back(std::move(kept));
}

void StatedAmounts::warn(const std::string& file_currency, const std::string& base,
                         std::vector<std::string>& warnings) const {
  const std::string file = core::excerpt(file_currency);
  for (const auto& booking : bookings_) {
    // Lines in the file's own currency lose nothing.
    if (booking.why != Why::Mixed && booking.currency == file_currency) continue;
    std::vector<std::string> named;
    for (const auto& line : booking.lines) {
      if (line.currency == file_currency) continue;
      named.push_back(fmt::format("line {} {} {}", line.line_nr, core::excerpt(line.currency), line.amount.to_string()));
    }
    // Reached by a Mixed booking whose stated lines are all in the file's currency and whose other
    // lines state none: nothing is lost, so nothing is warned.
    if (named.empty()) continue;
    const std::string name = core::excerpt(booking.name);
    const std::string own = core::excerpt(booking.currency);
    switch (booking.why) {
      case Why::Mixed:
        warnings.push_back(fmt::format(
            "Booking {} states its lines in more than one currency: it is booked in {}, the file's currency, at the "
            "file's amounts; the amounts its lines state in another currency are not kept ({})",
            name, file, fmt::join(named, ", ")));
        break;
      case Why::InTheBase:
        warnings.push_back(fmt::format(
            "Booking {} states its lines in {}, this company's base currency: it is booked at the file's amounts in "
            "{} converted to {}, as the file's other bookings are; the amounts its lines state are not kept ({})",
            name, own, file, core::excerpt(base), fmt::join(named, ", ")));
        break;
      case Why::Unbalanced:
        warnings.push_back(fmt::format(
            "Booking {} states its lines in {} at amounts that do not balance (debit {}, credit {}): it is booked in "
            "{}, the file's currency, at the file's amounts; the amounts its lines state are not kept ({})",
            name, own, booking.debit.to_string(), booking.credit.to_string(), file, fmt::join(named, ", ")));
        break;
      case Why::Unfit:
        warnings.push_back(fmt::format(
            "Booking {} states its lines in {} at amounts the books cannot hold in it (no ISO 4217 code, or more "
            "places than it has): it is booked in {}, the file's currency, at the file's amounts; the amounts its "
            "lines state are not kept ({})",
            name, own, file, fmt::join(named, ", ")));
        break;
    }
  }
}

namespace {

// The rounding of one account's lines: exact products, signed by side
// (debit positive), and what each rounds to.
struct AccountLines {
  std::vector<std::size_t> at;
  // net picks the account that absorbs the difference between the sides; exact_net is rounded once
  // to become the target.
  core::Decimal net, exact_net;  // signed, in the opening's currency and converted
  core::Decimal target;          // the account's converted opening in cents
};

core::Decimal signed_by_side(const core::Decimal& amount, core::DebitCredit side) {
  return side == core::DebitCredit::Credit ? -amount : amount;
}

// Moves `rest` (whole cents) onto the lines of `at` one cent at a time, each
// to the line whose product lies furthest beyond its rounding that way.
void spread_cents(std::vector<core::Decimal>& rounded, const std::vector<core::Decimal>& exact,
                  const std::vector<core::TransactionLine>& lines, const std::vector<std::size_t>& at,
                  core::Decimal rest) {
  // rest must be a whole number of cents, as the loop ends only when it reaches exactly zero.
  const core::Decimal cent = core::Decimal::from_scaled(1, 2);
  std::vector<std::size_t> order;
  for (const auto i : at) {
    if (!lines[i].amount.is_zero()) order.push_back(i);
  }
  // Zero lines are passed over so that they don't gain a base amount, unless the account has no
  // others; an empty order would leave rest unchanged for ever.
  if (order.empty()) order = at;
  while (!rest.is_zero()) {
    const bool up = rest.is_positive();
    // Sorted anew on each pass, because the cents just given change the remainders. One pass gives
    // a line at most one cent, so a second is needed only when rest has more cents than there are
    // lines. The stable sort keeps equals in line order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const auto ra = exact[a] - rounded[a], rb = exact[b] - rounded[b];
      return up ? rb < ra : ra < rb;
    });
    for (const auto i : order) {
      if (rest.is_zero()) break;
      rounded[i] = up ? rounded[i] + cent : rounded[i] - cent;
      rest = up ? rest - cent : rest + cent;
    }
  }
}

}  // namespace

// Three lines of 10.00 on one account at 0.3333 each round from 3.333 to 3.33, together 9.99,
// while the account's 9.999 rounds to 10.00; the missing cent goes to the first line, giving 3.34,
// 3.33 and 3.33. The booking is changed only after every line has converted, so a throw leaves it
// as it was.
void convert_by_account(core::Transaction& booking, const core::Decimal& rate, const std::string& currency) {
  auto& lines = booking.lines;
  std::vector<core::Decimal> exact(lines.size()), rounded(lines.size());
  std::vector<AccountLines> accounts;
  std::map<std::string, std::size_t> account_at;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto product = lines[i].amount.checked_mul(rate);
    const auto in_cents = journal::base_amount_of(lines[i].amount, rate);
    if (!product || !in_cents) {
      throw ApiError::import_error(fmt::format("The amount {} {} cannot be converted at the rate {}",
                                               lines[i].amount.to_string(), core::excerpt(currency), rate.to_string()));
    }
    exact[i] = signed_by_side(*product, lines[i].debit_credit);
    rounded[i] = signed_by_side(*in_cents, lines[i].debit_credit);
    // accounts.size() is the index a new account would get; for an account already seen, emplace
    // keeps the old index and added is false.
    const auto [at, added] = account_at.emplace(lines[i].account_id, accounts.size());
    if (added) accounts.emplace_back();
    auto& account = accounts[at->second];
    account.at.push_back(i);
    account.net = account.net + signed_by_side(lines[i].amount, lines[i].debit_credit);
    account.exact_net = account.exact_net + exact[i];
  }
  if (accounts.empty()) return;
  core::Decimal sides;  // what the accounts' rounding leaves, debit less credit
  std::size_t largest = 0;
  for (std::size_t a = 0; a < accounts.size(); ++a) {
    accounts[a].target = accounts[a].exact_net.with_scale(2);
    sides = sides + accounts[a].target;
    if (accounts[largest].net.abs() < accounts[a].net.abs()) largest = a;
  }
  // Brings the targets to a sum of zero, so the base amounts balance when the opening does. Debits
  // of 10.00 and 10.00 against a credit of 20.00 at 0.3333 give 3.33 + 3.33 - 6.67 = -0.01, and
  // the credit account's target becomes -6.66. Among equally large accounts the first takes it.
  accounts[largest].target = accounts[largest].target - sides;
  for (const auto& account : accounts) {
    core::Decimal sum;
    for (const auto i : account.at) sum = sum + rounded[i];
    spread_cents(rounded, exact, lines, account.at, account.target - sum);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Applying the side's sign a second time undoes it, so credit lines get back the sign of their
    // own amount.
    lines[i].base_amount = signed_by_side(rounded[i], lines[i].debit_credit).with_scale(2);
  }
  booking.currency = currency;
  booking.exchange_rate = rate;
}

core::Decimal rate_giving(storage::Lease& lease, const core::Transaction& b, const std::string& base) {
  // A rate counts only if it reproduces every line's base amount exactly; a product that cannot be
  // formed counts as a miss.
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
  // The largest line pins the rate down best, as a rounding of up to half a cent weighs least
  // against it.
  const core::TransactionLine* largest = nullptr;
  for (const auto& line : b.lines) {
    if (largest == nullptr || line.amount.abs() > largest->amount.abs()) largest = &line;
  }
  // Covers a booking without lines and one of zeros, and keeps the division below from a zero
  // divisor. The 1 is returned without being tried on the lines.
  if (largest == nullptr || largest->amount.is_zero() || largest->base_amount->is_zero()) return core::Decimal(1);
  const core::Decimal quotient = largest->base_amount->abs() / largest->amount.abs();
  // For 1000.00 booked as 923.40 the quotient is 0.9234: 1, 0.9, 0.92 and 0.923 give 1000.00,
  // 900.00, 920.00 and 923.00, so four places is the first to fit, provided the other lines agree.
  for (std::uint32_t places = 0; places <= 8; ++places) {
    const auto rate = quotient.round_dp(places);
    if (!rate.is_zero() && gives_all(rate)) return rate.normalized();
  }
  // No single rate fits, as can happen after convert_by_account has moved cents between lines. The
  // result is then approximate, and multiplying by it need not return the stored base amounts.
  return quotient.round_dp(8).normalized();
}

}  // namespace morvinta::xaf
