/*
 * Holds one complete XAF 3.2 audit file as a compile-time string that tests can read without
 * opening anything on disk. The text is a fixed record of what a build wrote, so its layout and
 * number forms are part of the data and not to be tidied. Its parts lean on each other: opening
 * lines name ledger accounts, open items point at opening lines by number, and the year's one
 * transaction settles an item by relation and invoice reference. Changing an amount, number or
 * reference in one part therefore means following it through the others and their stated totals.
 */
#pragma once
// The audit file of 2027 as the build before wrote it (exported by that
// build, unchanged), of these books, 2026 not closed: S1 invoiced 200.00
// (I-1, 2026-10-01); K1 invoiced 121.00 (INV-1, 2026-11-10); K2 paid 50.00
// on account (2026-12-01); a correction of 30.00 on the debtors' account
// on no relation (2026-12-15); K1 paid INV-1 on 2027-01-20. Its debtors'
// items (K1 121.00 debit, K2 50.00 credit) leave out the 30.00 on no
// relation of the account's opening (101.00 debit): that build wrote only
// the items on relations.
#include <string_view>

namespace morvinta::xaf_test {

inline constexpr std::string_view kBuildBeforeFile = R"xaf(<?xml version="1.0" encoding="UTF-8"?>
<auditfile xmlns="http://www.auditfiles.nl/XAF/3.2">
  <header>
    <fiscalYear>2027</fiscalYear>
    <startDate>2027-01-01</startDate>
    <endDate>2027-12-31</endDate>
    <curCode>EUR</curCode>
    <dateCreated>2026-12-30</dateCreated>
    <softwareDesc>Morvinta</softwareDesc>
    <softwareVersion>0.95.38</softwareVersion>
  </header>
  <company>
    <companyIdent>src</companyIdent>
    <companyName>Company src</companyName>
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
        <custSupID>K1</custSupID>
        <custSupName>Relatie K1</custSupName>
        <contact></contact>
        <telephone></telephone>
        <taxRegistrationCountry>NL</taxRegistrationCountry>
        <taxRegIdent></taxRegIdent>
        <streetAddress>
          <streetname></streetname>
          <city></city>
          <postalCode></postalCode>
          <country>NL</country>
        </streetAddress>
      </customerSupplier>
      <customerSupplier>
        <custSupID>K2</custSupID>
        <custSupName>Relatie K2</custSupName>
        <contact></contact>
        <telephone></telephone>
        <taxRegistrationCountry>NL</taxRegistrationCountry>
        <taxRegIdent></taxRegIdent>
        <streetAddress>
          <streetname></streetname>
          <city></city>
          <postalCode></postalCode>
          <country>NL</country>
        </streetAddress>
      </customerSupplier>
      <customerSupplier>
        <custSupID>S1</custSupID>
        <custSupName>Relatie S1</custSupName>
        <contact></contact>
        <telephone></telephone>
        <taxRegistrationCountry>NL</taxRegistrationCountry>
        <taxRegIdent></taxRegIdent>
        <streetAddress>
          <streetname></streetname>
          <city></city>
          <postalCode></postalCode>
          <country>NL</country>
        </streetAddress>
      </customerSupplier>
    </customersSuppliers>
    <generalLedger>
      <ledgerAccount>
        <accID>11000</accID>
        <accDesc>Rekening 11000</accDesc>
        <accTp>B</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>13000</accID>
        <accDesc>Rekening 13000</accDesc>
        <accTp>B</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>15010</accID>
        <accDesc>Rekening 15010</accDesc>
        <accTp>B</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>16000</accID>
        <accDesc>Rekening 16000</accDesc>
        <accTp>B</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>40000</accID>
        <accDesc>Rekening 40000</accDesc>
        <accTp>P</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>80000</accID>
        <accDesc>Rekening 80000</accDesc>
        <accTp>P</accTp>
      </ledgerAccount>
      <ledgerAccount>
        <accID>99997</accID>
        <accDesc>Rekening 99997</accDesc>
        <accTp>B</accTp>
      </ledgerAccount>
    </generalLedger>
    <vatCodes>
    </vatCodes>
    <periods>
      <period>
        <periodNumber>1</periodNumber>
        <periodDesc>Periode 1</periodDesc>
        <startDatePeriod>2027-01-01</startDatePeriod>
        <endDatePeriod>2027-01-31</endDatePeriod>
      </period>
      <period>
        <periodNumber>2</periodNumber>
        <periodDesc>Periode 2</periodDesc>
        <startDatePeriod>2027-02-01</startDatePeriod>
        <endDatePeriod>2027-02-28</endDatePeriod>
      </period>
      <period>
        <periodNumber>3</periodNumber>
        <periodDesc>Periode 3</periodDesc>
        <startDatePeriod>2027-03-01</startDatePeriod>
        <endDatePeriod>2027-03-31</endDatePeriod>
      </period>
      <period>
        <periodNumber>4</periodNumber>
        <periodDesc>Periode 4</periodDesc>
        <startDatePeriod>2027-04-01</startDatePeriod>
        <endDatePeriod>2027-04-30</endDatePeriod>
      </period>
      <period>
        <periodNumber>5</periodNumber>
        <periodDesc>Periode 5</periodDesc>
        <startDatePeriod>2027-05-01</startDatePeriod>
        <endDatePeriod>2027-05-31</endDatePeriod>
      </period>
      <period>
        <periodNumber>6</periodNumber>
        <periodDesc>Periode 6</periodDesc>
        <startDatePeriod>2027-06-01</startDatePeriod>
        <endDatePeriod>2027-06-30</endDatePeriod>
      </period>
      <period>
        <periodNumber>7</periodNumber>
        <periodDesc>Periode 7</periodDesc>
        <startDatePeriod>2027-07-01</startDatePeriod>
        <endDatePeriod>2027-07-31</endDatePeriod>
      </period>
      <period>
        <periodNumber>8</periodNumber>
        <periodDesc>Periode 8</periodDesc>
        <startDatePeriod>2027-08-01</startDatePeriod>
        <endDatePeriod>2027-08-31</endDatePeriod>
      </period>
      <period>
        <periodNumber>9</periodNumber>
        <periodDesc>Periode 9</periodDesc>
        <startDatePeriod>2027-09-01</startDatePeriod>
        <endDatePeriod>2027-09-30</endDatePeriod>
      </period>
      <period>
        <periodNumber>10</periodNumber>
        <periodDesc>Periode 10</periodDesc>
        <startDatePeriod>2027-10-01</startDatePeriod>
        <endDatePeriod>2027-10-31</endDatePeriod>
      </period>
      <period>
        <periodNumber>11</periodNumber>
        <periodDesc>Periode 11</periodDesc>
        <startDatePeriod>2027-11-01</startDatePeriod>
        <endDatePeriod>2027-11-30</endDatePeriod>
      </period>
      <period>
        <periodNumber>12</periodNumber>
        <periodDesc>Periode 12</periodDesc>
        <startDatePeriod>2027-12-01</startDatePeriod>
        <endDatePeriod>2027-12-31</endDatePeriod>
      </period>
    </periods>
    <openingBalance>
      <opBalDate>2027-01-01</opBalDate>
      <opBalDesc>Opening balance 2027</opBalDesc>
      <linesCount>4</linesCount>
      <totalDebit>200.00</totalDebit>
      <totalCredit>200.00</totalCredit>
      <obLine>
        <nr>1</nr>
        <accID>11000</accID>
        <amnt>20.00</amnt>
        <amntTp>D</amntTp>
      </obLine>
      <obLine>
        <nr>2</nr>
        <accID>13000</accID>
        <amnt>101.00</amnt>
        <amntTp>D</amntTp>
      </obLine>
      <obLine>
        <nr>3</nr>
        <accID>16000</accID>
        <amnt>200.00</amnt>
        <amntTp>C</amntTp>
      </obLine>
      <obLine>
        <nr>4</nr>
        <accID>99997</accID>
        <amnt>79.00</amnt>
        <amntTp>D</amntTp>
      </obLine>
      <obSubledgers>
        <obSubledger>
          <sbType>CU</sbType>
          <sbDesc>Debtors</sbDesc>
          <linesCount>2</linesCount>
          <totalDebit>121.00</totalDebit>
          <totalCredit>50.00</totalCredit>
          <obSbLine>
            <nr>1</nr>
            <obLineNr>2</obLineNr>
            <desc>Opening balance 2027</desc>
            <amnt>121.00</amnt>
            <amntTp>D</amntTp>
            <custSupID>K1</custSupID>
            <invRef>INV-1</invRef>
            <invDt>2026-11-10</invDt>
            <invDueDt>2026-12-10</invDueDt>
          </obSbLine>
          <obSbLine>
            <nr>2</nr>
            <obLineNr>2</obLineNr>
            <desc>Opening balance 2027</desc>
            <amnt>50.00</amnt>
            <amntTp>C</amntTp>
            <custSupID>K2</custSupID>
            <invDt>2026-12-01</invDt>
            <invDueDt>2026-12-31</invDueDt>
          </obSbLine>
        </obSubledger>
        <obSubledger>
          <sbType>SU</sbType>
          <sbDesc>Creditors</sbDesc>
          <linesCount>1</linesCount>
          <totalDebit>0</totalDebit>
          <totalCredit>200.00</totalCredit>
          <obSbLine>
            <nr>3</nr>
            <obLineNr>3</obLineNr>
            <desc>Opening balance 2027</desc>
            <amnt>200.00</amnt>
            <amntTp>C</amntTp>
            <custSupID>S1</custSupID>
            <invRef>I-1</invRef>
            <invDt>2026-10-01</invDt>
            <invDueDt>2026-10-31</invDueDt>
          </obSbLine>
        </obSubledger>
      </obSubledgers>
    </openingBalance>
    <transactions>
      <linesCount>2</linesCount>
      <totalDebit>121.00</totalDebit>
      <totalCredit>121.00</totalCredit>
      <journal>
        <jrnID>BANK</jrnID>
        <desc>Dagboek BANK</desc>
        <jrnTp>B</jrnTp>
        <transaction>
          <nr>        5</nr>
          <desc>Ontvangst INV-1</desc>
          <periodNumber>1</periodNumber>
          <trDt>2027-01-20</trDt>
          <trLine>
            <nr>1</nr>
            <accID>11000</accID>
            <docRef></docRef>
            <effDate>2027-01-20</effDate>
            <desc>Ontvangst INV-1</desc>
            <amnt>121.00</amnt>
            <amntTp>D</amntTp>
          </trLine>
          <trLine>
            <nr>2</nr>
            <accID>13000</accID>
            <docRef></docRef>
            <effDate>2027-01-20</effDate>
            <desc>Ontvangst INV-1</desc>
            <amnt>121.00</amnt>
            <amntTp>C</amntTp>
            <custSupID>K1</custSupID>
            <invRef>INV-1</invRef>
          </trLine>
        </transaction>
      </journal>
    </transactions>
  </company>
</auditfile>)xaf";

}  // namespace morvinta::xaf_test
