/*
 * Holds one small export both as a filled structure and as the exact text expected for it, so that
 * the writer's output can be compared byte for byte. The structure goes through the real writer
 * into a string, while the larger files are made by cutting and replacing in the expected text,
 * without the writer. A change to a value or to the layout therefore has to be made in the
 * structure, in the text and in the search strings of the repeating function together.
 */
#pragma once
// The small audit file of the writer's worked outline: one customer with a
// bank account, two ledger accounts (the debtors the sale books on and the
// turnover), no VAT codes, one period and one sales
// booking of two lines.
#include <string>

#include <fmt/format.h>

#include "modules/xaf/writer.hpp"

namespace morvinta::xaf_test {

// Fields left unset matter as much as those filled in: the missing tax numbers, for instance,
// appear in the text as empty taxRegIdent elements.
inline xaf::XafExportFile golden_file() {
  using core::Date;
  xaf::XafExportFile f;
  f.fiscal_year = 2024;
  // The star takes the date out of an optional result, which holds a value because the day exists
  // in the calendar. The same goes for the other dates here.
  f.start_date = *Date::from_ymd(2024, 1, 1);
  f.end_date = *Date::from_ymd(2024, 12, 31);
  f.cur_code = "EUR";
  f.date_created = *Date::from_ymd(2025, 3, 14);
  f.software_desc = "Morvinta";
  f.software_version = "0.95.38";
  f.company_ident = "demo";
  // The ampersand makes the writer escape: the text has "Demo &amp; Zn".
  f.company_name = "Demo & Zn";
  f.tax_registration_country = "NL";
  // Only the country is set, so street, city and postal code are expected as empty elements rather
  // than left out.
  f.company_address.country = "NL";
  xaf::XafExportCustomerSupplier c;
  c.id = "D1001";
  c.name = "Bakkerij Jansen";
  c.commerce_nr = "12345678";
  c.tax_registration_country = "NL";
  c.street_address = {"Dorpsstraat 1", "Utrecht", "3511AA", "NL"};
  c.bank_accounts.push_back({"NL00BANK0123456789", std::nullopt});
  f.customers_suppliers.push_back(c);
  f.ledger_accounts.push_back({"1300", "Debiteuren", core::AccountType::Balance});
  f.ledger_accounts.push_back({"8000", "Omzet", core::AccountType::ProfitLoss});
  f.periods.push_back({1, "Januari 2024", *Date::from_ymd(2024, 1, 1), *Date::from_ymd(2024, 1, 31)});
  xaf::XafExportTransaction t;
  // Written right-aligned in nine characters, seven spaces and then 42, whereas the line numbers
  // below it are not padded.
  t.id = 42;
  t.description = "Factuur 2024-001";
  t.period_number = 1;
  t.date = *Date::from_ymd(2024, 1, 15);
  // The debit line carries the customer, which gives it a custSupID element at the end.
  t.lines.push_back({1, "1300", "2024-001", t.date, "Factuur 2024-001", core::Decimal::parse("121.00"),
                     core::DebitCredit::Debit, "D1001", std::nullopt});
  // The two kinds of absence differ: the missing document reference is written as an empty docRef,
  // but the missing customer gives no custSupID element at all.
  t.lines.push_back({2, "8000", std::nullopt, t.date, "Factuur 2024-001", core::Decimal::parse("121.00"),
                     core::DebitCredit::Credit, std::nullopt, std::nullopt});
  // The booking is copied into the journal here, so its lines have to be added before this point.
  f.journals.push_back({"VK", "Verkoopboek", core::JournalType::Sales, {t}});
  return f;
}

// A raw string, in which each space and line break counts. It ends directly after the closing
// auditfile tag, with no line break.
inline const char* const kGoldenText = R"(<?xml version="1.0" encoding="UTF-8"?>
<auditfile xmlns="http://www.auditfiles.nl/XAF/3.2">
  <header>
    <fiscalYear>2024</fiscalYear>
    <startDate>2024-01-01</startDate>
    <endDate>2024-12-31</endDate>
    <curCode>EUR</curCode>
    <dateCreated>2025-03-14</dateCreated>
    <softwareDesc>Morvinta</softwareDesc>
    <softwareVersion>0.95.38</softwareVersion>
  </header>
  <company>
    <companyIdent>demo</companyIdent>
    <companyName>Demo &amp; Zn</companyName>
    <taxRegistrationCountry>NL</taxRegistrationCountry>
    <taxRegIdent></taxRegIdent>
    <streetAddress>
      <streetname></streetname>
      <city></city>
      <postalCode></postalCode>
      <country>NL</country>
    </streetAddress>
    <customersSuppliers>
      <customerSupplier>
        <custSupID>D1001</custSupID>
        <custSupName>Bakkerij Jansen</custSupName>
        <contact></contact>
        <telephone></telephone>
        <commerceNr>12345678</commerceNr>
        <taxRegistrationCountry>NL</taxRegistrationCountry>
        <taxRegIdent></taxRegIdent>
        <streetAddress>
          <streetname>Dorpsstraat 1</streetname>
          <city>Utrecht</city>
          <postalCode>3511AA</postalCode>
          <country>NL</country>
        </streetAddress>
        <bankAccount>
          <bankAccNr>NL00BANK0123456789</bankAccNr>
          <bankIdCd></bankIdCd>
        </bankAccount>
      </customerSupplier>
    </customersSuppliers>
    <generalLedger>
      <ledgerAccount>
        <accID>1300</accID>
        <accDesc>Debiteuren</accDesc>
        <accTp>B</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>8000</accID>
        <accDesc>Omzet</accDesc>
        <accTp>P</accTp>
      </ledgerAccount>
    </generalLedger>
    <vatCodes>
    </vatCodes>
    <periods>
      <period>
        <periodNumber>1</periodNumber>
        <periodDesc>Januari 2024</periodDesc>
        <startDatePeriod>2024-01-01</startDatePeriod>
        <endDatePeriod>2024-01-31</endDatePeriod>
      </period>
    </periods>
    <transactions>
      <linesCount>2</linesCount>
      <totalDebit>121.00</totalDebit>
      <totalCredit>121.00</totalCredit>
      <journal>
        <jrnID>VK</jrnID>
        <desc>Verkoopboek</desc>
        <jrnTp>S</jrnTp>
        <transaction>
          <nr>       42</nr>
          <desc>Factuur 2024-001</desc>
          <periodNumber>1</periodNumber>
          <trDt>2024-01-15</trDt>
          <trLine>
            <nr>1</nr>
            <accID>1300</accID>
            <docRef>2024-001</docRef>
            <effDate>2024-01-15</effDate>
            <desc>Factuur 2024-001</desc>
            <amnt>121.00</amnt>
            <amntTp>D</amntTp>
            <custSupID>D1001</custSupID>
          </trLine>
          <trLine>
            <nr>2</nr>
            <accID>8000</accID>
            <docRef></docRef>
            <effDate>2024-01-15</effDate>
            <desc>Factuur 2024-001</desc>
            <amnt>121.00</amnt>
            <amntTp>C</amntTp>
          </trLine>
        </transaction>
      </journal>
    </transactions>
  </company>
</auditfile>)";

// The sink collects what the writer sends in memory, so no file is involved.
inline std::string golden_bytes() {
  xaf::StringSink sink;
  xaf::write_xaf32_auditfile(sink, golden_file());
  return sink.bytes;
}

// The golden file with its one sales booking repeated `count` times (each
// with its own number), its totals and line count to match, the last
// booking's credit line set to `last_credit` and, when given, its date to
// `last_date` (in December).
inline std::string repeated_golden(int count, const std::string& last_credit = "121.00",
                                   const std::string& last_date = "") {
  std::string text = kGoldenText;
  // The search includes the eight spaces of indentation, so that each copy keeps the layout. It
  // doesn't stop at the transactions element, whose name goes on with an "s" before the bracket.
  const auto start = text.find("        <transaction>");
  // One past the line break after the closing tag, so copies can be joined without a separator.
  const auto end = text.find("</transaction>\n", start) + std::string("</transaction>\n").size();
  const std::string booking = text.substr(start, end - start);
  std::string bookings;
  bookings.reserve(booking.size() * static_cast<std::size_t>(count));
  // Numbers run from 1 to count. A count of 0 leaves the journal without bookings and gives totals
  // of 0.00.
  for (int i = 1; i <= count; ++i) {
    std::string b = booking;
    // The 18 is the length of the searched text: 4 for the tag, 9 for the padded number, 5 for the
    // closing tag. The new number isn't padded. If the text is no longer found, replace throws
    // std::out_of_range instead of producing a wrong file.
    b.replace(b.find("<nr>       42</nr>"), 18, fmt::format("<nr>{}</nr>", i));
    if (i == count) {
      // Both lines have the amount 121.00; only the line break, the indentation and the C that
      // follow tell the credit line from the debit line.
      const std::string credit = "<amnt>121.00</amnt>\n            <amntTp>C";
      // The totals further down stay at 121 per booking whatever is put here. With count 3 and
      // "100.00" the file states 363.00 credit while its lines add up to 342.00.
      b.replace(b.find(credit), credit.size(), "<amnt>" + last_credit + "</amnt>\n            <amntTp>C");
      // Replaces the booking date and both effective dates, searching from the start each time.
      // The new date must not be 2024-01-15 itself, or the loop would keep finding it.
      for (auto at = b.find("2024-01-15"); !last_date.empty() && at != std::string::npos; at = b.find("2024-01-15")) {
        b.replace(at, 10, last_date);
      }
      // The period is fixed at 12, which is why the date has to lie in December.
      if (!last_date.empty()) b.replace(b.find("<periodNumber>1<"), 16, "<periodNumber>12<");
    }
    bookings += b;
  }
  // Must come before the totals are replaced: those stand earlier in the text, and a longer total
  // would shift start and end.
  text.replace(start, end - start, bookings);
  // Whole euros in integer arithmetic: 3 bookings give "363.00", and the line count becomes 6.
  const auto total = fmt::format("{}.00", 121 * count);
  text.replace(text.find("<linesCount>2</linesCount>"), 26, fmt::format("<linesCount>{}</linesCount>", 2 * count));
  text.replace(text.find("<totalDebit>121.00</totalDebit>"), 31, "<totalDebit>" + total + "</totalDebit>");
  text.replace(text.find("<totalCredit>121.00</totalCredit>"), 33, "<totalCredit>" + total + "</totalCredit>");
  return text;
}

}  // namespace morvinta::xaf_test
