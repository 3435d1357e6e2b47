/*
 * Turns an error key and its named parameters into one finished English sentence. A lookup finds
 * the key in a table that is built on first use and maps it to a function; that function reads the
 * parameters through a small wrapper and returns the text. Plain refusals are a single format
 * string, while longer ones grow in steps, with clauses that appear when their parameters are
 * known and endings chosen by a reason or a special value. Nothing here checks that a thrower
 * passed what a sentence needs: a missing value leaves a gap in the text and raises no error.
 */
#include "http/refusal_texts.hpp"

#include <functional>
#include <unordered_map>

#include <fmt/format.h>

namespace morvinta::http {

namespace {

// A refusal's parameters as its sentence reads them: an absent parameter
// reads as empty, and `has` tells whether one is known at all.
struct Values {
  // Borrowed, not copied, so a Values may not outlive the map it was made from. The sentences hold
  // to this by returning text of their own.
  const RefusalParams& params;
  // The lookup takes a string_view without building a string because the map's comparator is
  // std::less<>. The result is a copy, so callers may keep it or cut it up.
  std::string operator()(std::string_view name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
  // Tests the text and not the presence of the name, so "year_start=" counts as unknown just as a
  // missing year_start does.
  bool has(std::string_view name) const { return !(*this)(name).empty(); }
};

using Sentence = std::function<std::string(const Values&)>;

// With date 2025-01-03, fiscal_year 2024, its bounds and date_fiscal_year 2025, it reads "The date
// 2025-01-03 lies outside fiscal year 2024, which runs from 2024-01-01 to 2024-12-31; the date
// belongs to fiscal year 2025: give the booking ...".
std::string date_outside_fiscal_year(const Values& p) {
  std::string out = fmt::format("The date {} lies outside fiscal year {}", p("date"), p("fiscal_year"));
  // Both bounds are needed for the range. One bound alone gives the same wording as none, namely
  // that the year's periods have not been made, so a thrower should pass the two together.
  if (p.has("year_start") && p.has("year_end")) {
    out += fmt::format(", which runs from {} to {}", p("year_start"), p("year_end"));
  } else {
    out += ", whose periods have not been made";
  }
  if (p.has("date_fiscal_year")) out += fmt::format("; the date belongs to fiscal year {}", p("date_fiscal_year"));
  out += ": give the booking a date inside its fiscal year, or book it in the year that holds the date";
  return out;
}

std::string months_outside_target_year(const Values& p) {
  std::string out = fmt::format("The budget of fiscal year {} has amounts in months {}, which fiscal year {}",
                                p("source_year"), p("months"), p("target_year"));
  // The bracket brings its own leading space and the next piece starts with one too, so the
  // spacing is right either way: "fiscal year 2025 (12 months) lacks" or "fiscal year 2025 lacks".
  out += p.has("target_months") ? fmt::format(" ({} months)", p("target_months")) : std::string();
  out += " lacks, so nothing was copied: copy it into a year that has those months, or remove their amounts from "
         "the budget first";
  return out;
}

std::string vat_not_at_rate(const Values& p) {
  // The word "none" in rate is a marker, not a rate. It has to be caught before the general
  // sentence, which would print it as "(none %)".
  if (p("rate") == "none") {
    return fmt::format("The VAT {} on {} is booked on no VAT code's account, so the invoice has no rate", p("vat"),
                       p("taxable"));
  }
  return fmt::format("The VAT {} is not {} at a rate of the VAT codes on its account ({} %), rounded to cents as a "
                     "whole or line by line",
                     p("vat"), p("taxable"), p("rate"));
}

// The table is a function-local static, so the first call builds it once even when threads arrive
// together. Its keys are views, which is sound because they point at string literals; a key made
// at run time would dangle. A key listed twice compiles without complaint and just one of its
// entries is kept.
const std::unordered_map<std::string_view, Sentence>& sentences() {
  static const std::unordered_map<std::string_view, Sentence> table{
      {"error.booking.date_outside_fiscal_year", date_outside_fiscal_year},
      {"error.budgets.months_outside_target_year", months_outside_target_year},
      {"error.settings.capital_account_not_in_chart",
       [](const Values& p) {
         return fmt::format("Account {} is not in the company's chart of accounts: the capital account must be a "
                            "balance-sheet account of the chart; add the account to the chart or choose another one, "
                            "or send an empty value to use the installation's capital account",
                            p("account"));
       }},
      {"error.settings.capital_account_not_balance",
       [](const Values& p) {
         return fmt::format("Account {} is a profit-and-loss account: the capital account, which carries the result "
                            "of earlier years, must be a balance-sheet account of the chart; choose one",
                            p("account"));
       }},
      {"error.yearend.invalid_account",
       [](const Values& p) {
         // An empty account can be what was refused, so it gets a subject of its own: "An empty
         // account is not a balance-sheet account ...", in place of "Account" followed by a gap.
         const std::string account = p.has("account") ? "Account " + p("account") : std::string("An empty account");
         return account +
                " is not a balance-sheet account of the company's chart, so the close cannot carry the year's result "
                "through it: add it to the chart as a balance-sheet account, or name another in the settings "
                "result_account and capital_account (or the close's result_account_id and capital_account_id)";
       }},
      {"error.yearend.capital_setting_not_balance",
       [](const Values& p) {
         // The company value "default" stands for the installation's own setting; any other value
         // is named, as in "of company 3". An absent company does not equal "default" and would
         // leave "of company" with nothing after it.
         const std::string whose = p("company") == "default" ? std::string("of the installation")
                                                             : "of company " + p("company");
         std::string out = fmt::format("The setting capital_account {} names {}, a profit-and-loss account, on which "
                                       "the result of earlier years cannot be carried",
                                       whose, p("account"));
         // Added before the colon that opens the advice, so the bracket belongs to the statement
         // of what is wrong. Without carried_on the sentence closes up with no gap.
         if (p.has("carried_on")) out += fmt::format(" (the next year's opening carries it on {} meanwhile)", p("carried_on"));
         return out + ": set capital_account to a balance-sheet account of the chart, or save it empty to use the "
                      "installation's, then close the year again";
       }},
      {"error.yearend.capital_setting_not_in_chart",
       [](const Values& p) {
         // The same choice of owner as in the entry before. The advice differs, though: an account
         // missing from the chart can be added to it, so the account is named a second time at the
         // end.
         const std::string whose = p("company") == "default" ? std::string("of the installation")
                                                             : "of company " + p("company");
         std::string out = fmt::format("The setting capital_account {} names {}, which is not in the company's chart "
                                       "of accounts, so no balance would show the result of earlier years carried on it",
                                       whose, p("account"));
         if (p.has("carried_on")) out += fmt::format(" (the next year's opening carries it on {} meanwhile)", p("carried_on"));
         return out + fmt::format(": add {} to the chart as a balance-sheet account, or set the company's "
                                  "capital_account to a balance-sheet account of its chart, then close the year again",
                                  p("account"));
       }},
      {"error.yearend.year_not_made",
       [](const Values& p) {
         // The year is passed twice, once for the sentence and once for the request to send: year
         // 2026 gives "POST /api/v1/periods?year=2026".
         return fmt::format("Fiscal year {} has no periods, so it cannot be closed: make the year first "
                            "(POST /api/v1/periods?year={}), then close it",
                            p("year"), p("year"));
       }},
      {"error.periods.year_closed",
       [](const Values& p) {
         // The years are compared as text, so both parameters must be spelled alike to count as
         // the same year. When they differ, the other sentence takes closed_year to be the later
         // one without checking: fiscal_year 2023 with closed_year 2024 advises reopening 2024
         // first.
         if (p("fiscal_year") == p("closed_year")) {
           return fmt::format("Fiscal year {} is closed, so nothing can be booked into it or changed in it",
                              p("closed_year"));
         }
         return fmt::format("Fiscal year {} is closed, so nothing can be booked into or changed in fiscal year {} "
                            "before it, whose balances it carries: reopen fiscal year {} first",
                            p("closed_year"), p("fiscal_year"), p("closed_year"));
       }},
      {"error.periods.booking_not_placed",
       [](const Values& p) {
         // This opening ends in a blank and stops in mid-sentence; each reason below completes it.
         // For example "Making fiscal year 2025 would put booking 17 (dated 2025-01-05, now in
         // 2024/12) " goes on with "in a closed period, so the year was not made ...".
         std::string out = fmt::format("Making fiscal year {} would put booking {} (dated {}, now in {}/{}) ",
                                       p("year"), p("booking"), p("date"), p("fiscal_year"), p("period_number"));
         const std::string reason = p("reason");
         if (reason == "no_period") {
           return out + "in a period the year does not have, so the year was not made: book it in a period of the "
                        "year (PUT /api/v1/transactions/update), or make the year with the start month it was "
                        "booked by";
         }
         if (reason == "vat_filed") {
           return out + "into another VAT return than the one it counted in, which is marked filed, so the year "
                        "was not made: withdraw the filing, or make the year with the start month it was booked by";
         }
         if (reason == "unsettled") {
           return out + "in a period the placement of its date keeps changing, so the year was not made: give the "
                        "booking its year and period (PUT /api/v1/transactions/update), then make the year again";
         }
         // Two cases share this ending. Any reason not matched above and not "closed", an absent
         // one included, reads as "where no period holds its date", so a new reason needs its own
         // branch before this line.
         out += reason == "closed" ? "in a closed period" : "where no period holds its date";
         return out + ", so the year was not made: give the booking a date a period of the books can hold, or "
                      "reopen that period, then make the year again";
       }},
      {"error.settings.start_month_refused",
       [](const Values& p) {
         // The company clause carries its leading space inside the optional piece, giving "booking
         // 17 of company 3 (dated ..." or "booking 17 (dated ..." without a double blank.
         std::string out = fmt::format("Fiscal years starting in month {} would put booking {}{} (dated {}, in {}/{}) ",
                                       p("start_month"), p("booking"),
                                       p.has("company") ? " of company " + p("company") : std::string(), p("date"),
                                       p("fiscal_year"), p("period_number"));
         // This branch alone reads vat_return. Every other reason, or none, falls through to the
         // sentence about a period the year would no longer have.
         if (p("reason") == "vat_filed") {
           return out + fmt::format("into another VAT return than the one it counts in, and VAT return {} is marked "
                                    "filed, so the start month was not changed: withdraw the filing first",
                                    p("vat_return"));
         }
         return out + "in a period its year would no longer have, so the start month was not changed: book it in "
                      "a period of the year (PUT /api/v1/transactions/update) first";
       }},
      // The invoice export: the booking as it stands cannot be written.
      {"error.ubl.not_sales_journal",
       [](const Values&) { return "Only a booking in a sales journal can be written as an invoice"; }},
      {"error.ubl.reversal_not_supported",
       [](const Values&) { return "A reversal cannot be written as an invoice"; }},
      {"error.ubl.invalid_currency",
       [](const Values& p) {
         return fmt::format("The booking's currency '{}' is not an ISO 4217 currency code", p("currency"));
       }},
      {"error.ubl.no_revenue",
       [](const Values&) { return "The booking credits no revenue account, so the invoice would have no line"; }},
      {"error.ubl.amount_places",
       [](const Values& p) {
         return fmt::format("The amount {} has more decimals than an invoice in {} carries", p("amount"),
                            p("currency"));
       }},
      {"error.ubl.mixed_vat_rates",
       [](const Values&) {
         // A bare literal is enough here: the Sentence signature converts it to std::string on
         // return.
         return "The booking's VAT is booked on the accounts of VAT codes with different rates; an invoice of one "
                "line carries one rate";
       }},
      {"error.ubl.vat_account_without_code",
       [](const Values& p) {
         // The account is named as the one credited and again in the advice, so a reader can copy
         // it straight into the VAT code.
         return fmt::format("Account {} is credited {} but no VAT code books on it: give a VAT code {} as the "
                            "account to pay, or book the VAT on the account of one",
                            p("account"), p("amount"), p("account"));
       }},
      {"error.ubl.receivable_not_positive",
       [](const Values& p) {
         // rfind with position 0 tests just the first character, so this asks whether the amount
         // starts with a minus sign. "-121.00" becomes "is owed 121.00"; anything else, a positive
         // amount too, becomes "owes nothing", so the key fits receivables of zero or less. The
         // bracket in the sentence still shows the signed figure.
         const std::string owed = p("receivable").rfind('-', 0) == 0 ? "is owed " + p("receivable").substr(1)
                                                                     : std::string("owes nothing");
         return fmt::format("After the booking the customer {} (receivable {}, revenue {}, VAT {}), so it is no "
                            "invoice: an invoice asks an amount above zero, and a credit note is not written",
                            owed, p("receivable"), p("revenue"), p("vat"));
       }},
      {"error.ubl.totals_disagree",
       [](const Values& p) {
         return fmt::format("The receivable {} is not the revenue {} plus the VAT {}", p("receivable"), p("revenue"),
                            p("vat"));
       }},
      {"error.ubl.vat_not_at_rate", vat_not_at_rate},
      {"error.ubl.vat_beyond_receivers_margin",
       [](const Values& p) {
         // The expected VAT appears as the comparison and as the correction. With vat 20.00,
         // margin 1.00, taxable 100.00, rate 21 and expected 21.00 it says 20.00 is 1.00 or more
         // away from 100.00 at 21 % (21.00), and asks for 21.00.
         return fmt::format("The VAT {} is {} or more away from {} at {} % ({}), and receivers of an invoice refuse a "
                            "VAT that far from its taxable amount at its rate: correct the booking's VAT to {}",
                            p("vat"), p("margin"), p("taxable"), p("rate"), p("expected"), p("expected"));
       }},
      {"error.ubl.invalid_country",
       [](const Values& p) {
         return fmt::format("The country '{}' is not an ISO 3166-1 alpha-2 country code", p("country"));
       }},
      {"error.ubl.seller_without_numbers",
       [](const Values&) {
         return "The company has neither a VAT number nor a Chamber of Commerce number, and an invoice must name one "
                "of them: set the company's tax_ident or the setting company_kvk";
       }},
      {"error.ubl.seller_without_vat_number",
       [](const Values&) {
         return "The company has no VAT number, and an invoice at a VAT rate must name it: set the company's "
                "tax_ident";
       }},
  };
  // The static lives until the program ends, so the reference and iterators into the table stay
  // valid for callers.
  return table;
}

}  // namespace

// The match is exact, so the key must come without its parameter part: "error.ubl.no_revenue" is
// found, the same key followed by "|name=value" is not.
std::optional<std::string> refusal_sentence(std::string_view key, const RefusalParams& params) {
  const auto& table = sentences();
  const auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  // The temporary Values lasts until the call returns, long enough for the sentence to read from
  // it.
  return it->second(Values{params});
}

}  // namespace morvinta::http
