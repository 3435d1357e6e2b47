/*
 * Judges whether a VAT amount is a taxable amount at some rate, allowing for rounding to cents.
 * unexplained_vat nets a booking's lines into VAT and taxable amount per side and hands both to
 * rate_of_vat, which tries the rates found on the VAT accounts. A rate whose whole rounding misses
 * must pass both the per-line bound and the receivers' margin. Checked arithmetic makes an amount
 * that cannot be held end in an empty result or false.
 */
#include "books/vat_rounding.hpp"

#include <map>
#include <unordered_set>

#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::books {

namespace {

using core::Decimal;

const Decimal kHalfCent = *Decimal::try_parse("0.005");
const Decimal kOneUnit = Decimal(1);

// Keeps the sign and the fractions of a cent: 10.10 at 21 gives 2.121.
std::optional<Decimal> exact_vat(const Decimal& taxable, const Decimal& rate) {
  const auto product = taxable.checked_mul(rate);
  if (!product) return std::nullopt;
  return product->checked_div(Decimal(100));
}

}  // namespace

// Takes sizes, so the result has no sign; within_receivers_margin drops the sign of the VAT to
// match, and only rounding_explains compares signs.
std::optional<Decimal> receivers_vat(const Decimal& taxable, const Decimal& rate) {
  const auto exact = exact_vat(taxable.abs(), rate.abs());
  if (!exact) return std::nullopt;
  return exact->round_dp(2, core::RoundingMode::HalfAwayFromZero);
}

const Decimal& receivers_margin() { return kOneUnit; }

bool within_receivers_margin(const Decimal& vat, const Decimal& taxable, const Decimal& rate) {
  const auto expected = receivers_vat(taxable, rate);
  if (!expected) return false;
  const auto gap = vat.abs().checked_sub(*expected);
  // The bound is strict: a gap of 0.99 is taken, one of 1.00 is not.
  return gap && gap->abs() < kOneUnit;
}

bool rounding_explains(const Decimal& vat, const Decimal& taxable, const Decimal& rate, std::size_t taxable_lines) {
  const auto exact = exact_vat(taxable, rate);
  if (!exact) return false;
  if (exact->round_dp(2, core::RoundingMode::HalfAwayFromZero) == vat) return true;
  // Three lines of 0.12 at 21 book 0.03 each, 0.09 in all; the exact VAT is 0.0756, and the gap of
  // 0.0144 lies within 3 x 0.005. A count of zero is taken as one line.
  const auto lines = Decimal(static_cast<std::int64_t>(std::max<std::size_t>(taxable_lines, 1)));
  const auto margin = kHalfCent.checked_mul(lines);
  const auto gap = vat.checked_sub(*exact);
  return margin && gap && gap->abs() <= *margin;
}

bool vat_explained_at_rate(const Decimal& vat, const Decimal& taxable, const Decimal& rate, std::size_t taxable_lines) {
  return rounding_explains(vat, taxable, rate, taxable_lines) && within_receivers_margin(vat, taxable, rate);
}

std::optional<Decimal> rate_of_vat(const Decimal& vat, const Decimal& taxable, const std::set<Decimal>& rates,
                                   std::size_t taxable_lines) {
  std::optional<Decimal> nearest;
  std::optional<Decimal> nearest_gap;
  for (const auto& rate : rates) {
    const auto exact = exact_vat(taxable, rate);
    if (!exact) continue;
    // A whole rounding that fits wins at once, even over a nearer candidate kept from an earlier
    // rate.
    if (exact->round_dp(2, core::RoundingMode::HalfAwayFromZero) == vat) return rate;
    if (!vat_explained_at_rate(vat, taxable, rate, taxable_lines)) continue;
    const auto gap = vat.checked_sub(*exact);
    // On equal gaps the lower rate stays, as the set runs upward and the comparison is strict.
    if (gap && (!nearest_gap || gap->abs() < *nearest_gap)) {
      nearest = rate;
      nearest_gap = gap->abs();
    }
  }
  return nearest;
}

std::optional<UnexplainedVat> unexplained_vat(storage::Lease& conn, const core::Transaction& booking) {
  // The rates of the codes on each account, by side: to pay on the credit
  // side of a sale, to claim on the debit side of a purchase.
  std::map<std::string, std::set<Decimal>> to_pay;
  std::map<std::string, std::set<Decimal>> to_claim;
  std::unordered_set<std::string> profit_loss;
  storage::with_storage_errors([&] {
    storage::CachedQuery codes(conn,
                               "SELECT to_pay_account_id, to_claim_account_id, rate FROM vat_codes WHERE company_id = ?1");
    codes->bind(1, booking.company_id);
    while (codes->executeStep()) {
      const auto rate = Decimal::try_parse(codes->getColumn(2).getString());
      // A code whose rate does not read adds nothing; codes sharing an account gather their rates
      // in one set.
      if (!rate) continue;
      if (!codes->getColumn(0).isNull()) to_pay[codes->getColumn(0).getString()].insert(rate->normalized());
      if (!codes->getColumn(1).isNull()) to_claim[codes->getColumn(1).getString()].insert(rate->normalized());
    }
    if (to_pay.empty() && to_claim.empty()) return;
    storage::CachedQuery accounts(conn,
                                  "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'");
    accounts->bind(1, booking.company_id);
    while (accounts->executeStep()) profit_loss.insert(accounts->getColumn(0).getString());
  });
  for (const auto side : {core::DebitCredit::Credit, core::DebitCredit::Debit}) {
    const auto& vat_accounts = side == core::DebitCredit::Credit ? to_pay : to_claim;
    Decimal vat;
    Decimal taxable;
    std::size_t taxable_lines = 0;
    std::set<Decimal> rates;
    bool hit = false;
    // A line on the other side of an account the side books takes its
    // amount off: a revenue line debited in a sale (a discount, a
    // correction) lowers what is taxed, a cost booked beside it does not.
    std::unordered_set<std::string> booked;
    // Needs its own pass, since a line on the other side may come before the one that books its
    // account. Revenue credited 100 and debited 10 gives a taxable amount of 90.
    for (const auto& line : booking.lines) {
      if (line.debit_credit == side) booked.insert(line.account_id);
    }
    for (const auto& line : booking.lines) {
      if (line.debit_credit != side && booked.count(line.account_id) == 0) continue;
      const Decimal amount = line.debit_credit == side ? line.amount : -line.amount;
      if (const auto codes = vat_accounts.find(line.account_id); codes != vat_accounts.end()) {
        const auto sum = vat.checked_add(amount);
        // A sum that cannot be held ends the whole judgement with no finding, for the other side
        // too.
        if (!sum) return std::nullopt;
        vat = *sum;
        rates.insert(codes->second.begin(), codes->second.end());
        hit = true;
      } else if (profit_loss.count(line.account_id) != 0) {
        const auto sum = taxable.checked_add(amount);
        if (!sum) return std::nullopt;
        taxable = *sum;
        // Lines taken off count as well, each widening the bound by half a cent.
        ++taxable_lines;
      }
    }
    if (!hit || taxable.is_zero() || taxable.is_negative() || rates.empty()) continue;
    if (rate_of_vat(vat, taxable, rates, taxable_lines)) continue;
    std::string listed;
    for (const auto& rate : rates) listed += (listed.empty() ? "" : ",") + rate.to_string();
    // The credit side is judged first, so when both sides fail only that one is reported.
    return UnexplainedVat{vat, taxable, listed};
  }
  return std::nullopt;
}

}  // namespace morvinta::books
