#include "modules/documents/ubl_invoice.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "books/booking_currency.hpp"
#include "books/vat_rounding.hpp"
#include "core/text.hpp"
#include "modules/documents/ubl_writer.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/transaction_repo.hpp"

namespace morvinta::documents {

namespace {

using core::ApiError;
using core::Decimal;

std::optional<std::string> optional_text(SQLite::Statement& q, int column) {
  const auto c = q.getColumn(column);
  if (c.isNull()) return std::nullopt;
  return c.getString();
}

// A blank optional text says nothing and is left out; a country is the
// ISO code it names ("nl" is NL), the Netherlands where none was stored,
// and refused, naming it, where it is no code; a VAT number carries its
// country's prefix (Greece's is EL).
UblParty tidy_party(UblParty party) {
  for (auto* text : {&party.vat_number, &party.registration_number, &party.street, &party.city, &party.postal_code,
                     &party.email, &party.iban}) {
    if (*text && core::trim_unicode(**text).empty()) text->reset();
  }
  if (const auto code = core::country_code_of(party.country)) {
    party.country = *code;
  } else if (core::trim_unicode(party.country).empty()) {
    party.country = "NL";
  } else {
    throw ApiError::refusal("error.ubl.invalid_country", {{"country", core::excerpt(party.country)}});
  }
  if (party.vat_number) {
    std::string number(core::trim_unicode(*party.vat_number));
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (number.size() >= 2 && letter(number[0]) && letter(number[1])) {
      for (std::size_t i = 0; i < 2; ++i) number[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(number[i])));
    } else {
      number = (party.country == "GR" ? std::string("EL") : party.country) + number;
    }
    party.vat_number = std::move(number);
  }
  return party;
}

// What the company's chart says of a sales booking's accounts.
struct InvoiceAccounts {
  std::unordered_map<std::string, bool> profit_loss;
  // The debtors' accounts (their pattern setting): a credit on one lowers
  // what the customer owes.
  std::set<std::string> debtors;
  // The rates of the VAT codes that book on each to-pay account.
  std::map<std::string, std::set<Decimal>> vat_accounts;
};

// A sales booking that is no reversal, and its company's accounts.
std::pair<core::Transaction, InvoiceAccounts> read_sales_booking(storage::Pool& pool, const std::string& company,
                                                                 std::int64_t transaction_id) {
  auto booking = storage::get_transaction(pool, company, transaction_id);
  if (!booking) throw ApiError::not_found("Transaction", std::to_string(transaction_id));
  InvoiceAccounts accounts;
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    {
      storage::CachedQuery q(conn, "SELECT journal_type FROM journals WHERE company_id = ?1 AND id = ?2 LIMIT 1");
      q->bind(1, company);
      q->bind(2, booking->journal_id);
      if (!q->executeStep()) throw ApiError::not_found("Journal", booking->journal_id);
      if (q->getColumn(0).getString() != "Sales") throw ApiError::validation("error.ubl.not_sales_journal");
    }
    if (booking->reverses_id) throw ApiError::validation("error.ubl.reversal_not_supported");
    {
      storage::CachedQuery q(conn, "SELECT id, account_type FROM ledger_accounts WHERE company_id = ?1");
      q->bind(1, company);
      while (q->executeStep()) {
        accounts.profit_loss[q->getColumn(0).getString()] = q->getColumn(1).getString() == "ProfitLoss";
      }
    }
    {
      storage::CachedQuery q(conn, "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND id LIKE ?2");
      q->bind(1, company);
      q->bind(2, storage::get_setting(conn, company, "debtor_account_pattern", "130%"));
      while (q->executeStep()) accounts.debtors.insert(q->getColumn(0).getString());
    }
    {
      storage::CachedQuery q(conn,
                             "SELECT to_pay_account_id, rate FROM vat_codes "
                             "WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL");
      q->bind(1, company);
      while (q->executeStep()) {
        auto& rates = accounts.vat_accounts[q->getColumn(0).getString()];
        // A rate that does not read names no rate an invoice could carry.
        if (const auto rate = Decimal::try_parse(q->getColumn(1).getString())) rates.insert(rate->normalized());
      }
    }
  });
  return {std::move(*booking), std::move(accounts)};
}

// The invoice's currency code and the places its amounts have (at most
// two, whatever the currency has).
std::pair<std::string, std::uint32_t> invoice_currency(const core::Transaction& booking) {
  // The invoice is in the currency the booking was booked in, whatever
  // base is set since.
  const std::string stored_currency = books::currency_of(booking);
  auto currency = core::currency_code_of(stored_currency);
  if (!currency) throw ApiError::refusal("error.ubl.invalid_currency", {{"currency", core::excerpt(stored_currency)}});
  const auto places = static_cast<std::uint32_t>(std::min(core::currency_minor_digits(*currency), 2));
  return {std::move(*currency), places};
}

// The booking's lines summed as the invoice states them.
struct InvoiceSums {
  Decimal revenue, vat, receivable;
  std::size_t revenue_lines = 0;
  // Credits on balance accounts no VAT code books on: VAT booked where no
  // code says it is VAT, when the totals show it.
  std::map<std::string, Decimal> other_credits;
  std::set<std::string> vat_accounts_hit;
  std::optional<std::string> relation_id, invoice_ref;
};

InvoiceSums sum_invoice_lines(const core::Transaction& booking, const InvoiceAccounts& accounts) {
  InvoiceSums sums;
  // A debited revenue or VAT line (on an account the booking credits as
  // such) is one of negative amount: the invoice states the sale net of it.
  std::set<std::string> credited;
  for (const auto& l : booking.lines) {
    if (l.debit_credit == core::DebitCredit::Credit) credited.insert(l.account_id);
  }
  for (const auto& l : booking.lines) {
    if (!sums.relation_id && l.relation_id) sums.relation_id = l.relation_id;
    if (!sums.invoice_ref && l.invoice_ref) sums.invoice_ref = l.invoice_ref;
    const auto type = accounts.profit_loss.find(l.account_id);
    const bool credit = l.debit_credit == core::DebitCredit::Credit;
    const bool against_credit = credit || credited.count(l.account_id) != 0;
    if (accounts.vat_accounts.count(l.account_id) && against_credit) {
      sums.vat += credit ? l.amount : -l.amount;
      sums.vat_accounts_hit.insert(l.account_id);
    } else if (type != accounts.profit_loss.end() && type->second) {
      if (!against_credit) continue;
      sums.revenue += credit ? l.amount : -l.amount;
      ++sums.revenue_lines;
    } else if (!credit) {
      if (type != accounts.profit_loss.end()) sums.receivable += l.amount;
    } else if (accounts.debtors.count(l.account_id) != 0) {
      sums.receivable -= l.amount;
    } else {
      sums.other_credits[l.account_id] += l.amount;
    }
  }
  return sums;
}

// The sums an invoice can state: revenue, amounts in the currency's
// places, one VAT category, a positive amount due that is the invoice's
// total. The rates of the VAT codes booked on, where VAT was booked.
std::optional<std::set<Decimal>> check_invoice_sums(const InvoiceSums& sums, const InvoiceAccounts& accounts,
                                                    const std::string& currency, std::uint32_t places) {
  if (sums.revenue_lines == 0) throw ApiError::validation("error.ubl.no_revenue");
  // An invoice states its amounts in what its currency has; a booking kept
  // with a part of a cent cannot be shown so that its totals add up.
  for (const Decimal* amount : {&sums.revenue, &sums.vat, &sums.receivable}) {
    if (amount->normalized().scale() > places) {
      throw ApiError::validation(
          fmt::format("error.ubl.amount_places|amount={}&currency={}", amount->to_string(), currency));
    }
  }
  // An invoice of one line carries one VAT category: VAT booked on the
  // accounts of codes with different rates cannot be shown as one rate.
  std::optional<std::set<Decimal>> first_rates;
  for (const auto& account : sums.vat_accounts_hit) {
    const auto& rates = accounts.vat_accounts.at(account);
    if (!first_rates) {
      first_rates = rates;
    } else if (*first_rates != rates) {
      throw ApiError::validation("error.ubl.mixed_vat_rates");
    }
  }
  // An invoice asks the customer for an amount: a booking after which the
  // customer owes nothing, or is owed, is none (a credit note is another
  // document, not written here).
  const auto& [revenue, vat, receivable] = std::tie(sums.revenue, sums.vat, sums.receivable);
  if (receivable.is_zero() || receivable.is_negative()) {
    throw ApiError::refusal("error.ubl.receivable_not_positive",
                            {{"receivable", receivable.to_string()}, {"revenue", revenue.to_string()},
                             {"vat", vat.to_string()}});
  }
  // The amount due is the receivable; one that is not the invoice total
  // would put a contradiction on the invoice.
  if (receivable != revenue + vat) {
    // The usual cause: the VAT went to an account no VAT code books on
    // (its code refused when it was made, or never made).
    for (const auto& [account, amount] : sums.other_credits) {
      if (receivable == revenue + vat + amount) {
        throw ApiError::refusal("error.ubl.vat_account_without_code",
                                {{"account", account}, {"amount", amount.to_string()}});
      }
    }
    throw ApiError::validation(fmt::format("error.ubl.totals_disagree|receivable={}&revenue={}&vat={}",
                                           receivable.to_string(), revenue.to_string(), vat.to_string()));
  }
  return first_rates;
}

// The invoice carries the rate of the booking's VAT code, and its VAT must
// be the net amount at that rate as its receiver rounds it, as a whole or
// line by line (books/vat_rounding.hpp); of the codes on the account
// booked, the one whose rate gives the VAT booked is the booking's. Zero
// where no VAT was booked.
Decimal invoice_vat_rate(const InvoiceSums& sums, const std::optional<std::set<Decimal>>& first_rates) {
  const auto& [vat, revenue] = std::tie(sums.vat, sums.revenue);
  if (!first_rates) {
    if (!vat.is_zero()) {
      throw ApiError::validation("error.ubl.vat_not_at_rate|vat=" + vat.to_string() + "&taxable=" +
                                 revenue.to_string() + "&rate=none");
    }
    return Decimal();
  }
  const auto found = books::rate_of_vat(vat, revenue, *first_rates, sums.revenue_lines);
  if (found) return *found;
  std::string tried;
  for (const auto& candidate : *first_rates) tried += (tried.empty() ? "" : ",") + candidate.to_string();
  // Rounding line by line may explain more than the receivers take: the
  // refusal then names the VAT they would take.
  for (const auto& candidate : *first_rates) {
    if (!books::rounding_explains(vat, revenue, candidate, sums.revenue_lines)) continue;
    const auto expected = books::receivers_vat(revenue, candidate);
    throw ApiError::validation(fmt::format(
        "error.ubl.vat_beyond_receivers_margin|vat={}&taxable={}&rate={}&expected={}&margin={}", vat.to_string(),
        revenue.to_string(), candidate.to_string(), expected ? expected->to_string() : std::string(),
        books::receivers_margin().with_scale(2).to_string()));
  }
  throw ApiError::validation(fmt::format("error.ubl.vat_not_at_rate|vat={}&taxable={}&rate={}", vat.to_string(),
                                         revenue.to_string(), tried.empty() ? "none" : tried));
}

// The customer the booking names.
UblParty read_buyer(storage::Pool& pool, const std::string& company, const std::string& relation_id) {
  UblParty buyer;
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn,
                           "SELECT name, tax_ident, commerce_nr, email, street_address_street, street_address_city, "
                           "street_address_postal_code, street_address_country FROM relations "
                           "WHERE company_id = ?1 AND id = ?2 LIMIT 1");
    q->bind(1, company);
    q->bind(2, relation_id);
    if (!q->executeStep()) throw ApiError::not_found("Relation", relation_id);
    buyer.name = q->getColumn(0).isText() ? q->getColumn(0).getString() : std::string();
    buyer.vat_number = optional_text(*q, 1);
    buyer.registration_number = optional_text(*q, 2);
    buyer.email = optional_text(*q, 3);
    buyer.street = optional_text(*q, 4);
    buyer.city = optional_text(*q, 5);
    buyer.postal_code = optional_text(*q, 6);
    buyer.country = optional_text(*q, 7).value_or("");
  });
  return tidy_party(std::move(buyer));
}

// The company as the seller, with the numbers a receiver asks of it at
// the invoice's rate.
UblParty read_seller(storage::Pool& pool, const std::string& company, const Decimal& rate) {
  UblParty seller;
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn, "SELECT name, tax_ident, street, city, postal_code, country FROM companies WHERE id = ?1");
    q->bind(1, company);
    seller.name = company;
    if (q->executeStep()) {
      if (q->getColumn(0).isText()) seller.name = q->getColumn(0).getString();
      seller.vat_number = optional_text(*q, 1);
      seller.street = optional_text(*q, 2);
      seller.city = optional_text(*q, 3);
      seller.postal_code = optional_text(*q, 4);
      seller.country = optional_text(*q, 5).value_or("");
    }
  });
  if (auto kvk = storage::get_own_setting(pool, company, "company_kvk").value_or(""); !core::trim_unicode(kvk).empty()) {
    seller.registration_number = kvk;
  }
  if (auto iban = storage::get_own_setting(pool, company, "company_iban").value_or(""); !core::trim_unicode(iban).empty()) {
    seller.iban = iban;
  }
  seller = tidy_party(std::move(seller));
  // No receiver takes an invoice whose seller names neither a VAT number
  // nor a registration (EN 16931 BR-CO-26), nor one at the standard rate
  // without the VAT number (BR-S-02).
  if (!seller.vat_number && !seller.registration_number) throw ApiError::validation("error.ubl.seller_without_numbers");
  if (!rate.is_zero() && !seller.vat_number) throw ApiError::validation("error.ubl.seller_without_vat_number");
  return seller;
}

}  // namespace

std::string sanitize_invoice_number(std::string_view number) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(number.data());
  const auto length = static_cast<std::int32_t>(number.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? static_cast<char>(c) : '_';
  }
  return out;
}

UblExport gather_ubl_invoice_data(storage::Pool& pool, std::string_view company_id, std::int64_t transaction_id) {
  const std::string company(company_id);
  const auto [booking, accounts] = read_sales_booking(pool, company, transaction_id);
  const auto [currency, places] = invoice_currency(booking);
  const InvoiceSums sums = sum_invoice_lines(booking, accounts);
  const Decimal rate = invoice_vat_rate(sums, check_invoice_sums(sums, accounts, currency, places));

  UblInvoiceData data;
  if (sums.relation_id) data.buyer = read_buyer(pool, company, *sums.relation_id);
  data.seller = read_seller(pool, company, rate);
  data.tax_percent = rate;
  data.tax_category = rate.is_zero() ? "Z" : "S";
  data.invoice_number =
      sums.invoice_ref ? *sums.invoice_ref : fmt::format("INV-{}-{:06}", booking.fiscal_year, booking.id);
  data.issue_date = booking.date;
  data.due_date = booking.date.add_days(30);
  data.taxable_amount = sums.revenue;
  data.tax_amount = sums.vat;
  data.payable_amount = sums.revenue + sums.vat;
  data.currency = currency;
  data.note = booking.description;
  return UblExport{"invoice-" + sanitize_invoice_number(data.invoice_number) + ".xml", write_ubl_invoice_xml(data)};
}

}  // namespace morvinta::documents
