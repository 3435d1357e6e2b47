#pragma once
// The XAF 3.2 audit-file writer: one company's books of one fiscal year,
// given as an XafExportFile, written as the text of an audit file. Shared by
// the export route and the accountant package, so the layout lives here once.
//
//   StringSink sink;
//   write_xaf32_auditfile(sink, file);        // throws ApiError::Export on a failed write
//
// A large year is written without holding its bookings: hand them over one
// at a time (with their totals, if known beforehand).
//
//   write_xaf32_auditfile(sink, head, [&](XafBookingWriter& out) {
//     out.journal(memorial);  out.transaction(booking);  ...
//   });
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookkeeping.hpp"
#include "core/dates.hpp"
#include "core/decimal.hpp"

namespace morvinta::xaf {

inline constexpr std::string_view kXaf32Namespace = "http://www.auditfiles.nl/XAF/3.2";

struct XafExportCustomerSupplier {
  std::string id;
  std::string name;
  std::optional<std::string> contact, telephone, fax, email, website, commerce_nr;
  std::string tax_registration_country;
  std::optional<std::string> tax_ident;
  core::Address street_address;
  std::optional<core::Address> postal_address;
  std::vector<core::BankAccount> bank_accounts;
};

struct XafExportLedgerAccount {
  std::string id;
  std::string description;
  core::AccountType account_type = core::AccountType::Balance;
};

struct XafExportVatCode {
  std::string id;
  std::string description;
  std::optional<std::string> to_pay_account_id, to_claim_account_id;
  // Not written with the code (the file has no place for it there): the
  // lines that book the code carry it.
  std::optional<core::Decimal> rate{};
};

// The VAT a line books: its code, the code's rate, the amount and side.
struct XafExportLineVat {
  std::string vat_id;
  core::Decimal percent;
  core::Decimal amount;
  core::DebitCredit side = core::DebitCredit::Debit;
};

struct XafExportPeriod {
  std::uint8_t period_number = 0;
  std::string description;
  core::Date start_date, end_date;
};

// A line of a booking in another currency than the file's: that currency
// and the line's own amount in it (the line's `amount` is in the file's).
struct XafExportLineCurrency {
  std::string cur_code;
  core::Decimal amount;
};

struct XafExportLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  core::Date effective_date;
  std::string description;
  core::Decimal amount;
  core::DebitCredit debit_credit = core::DebitCredit::Debit;
  std::optional<std::string> relation_id, invoice_ref;
  std::optional<XafExportLineVat> vat{};
  std::optional<XafExportLineCurrency> currency{};
};

struct XafExportTransaction {
  std::int64_t id = 0;
  std::string description;
  std::uint8_t period_number = 0;
  core::Date date;
  std::vector<XafExportLine> lines;
};

struct XafExportJournal {
  std::string id;
  std::string description;
  core::JournalType journal_type = core::JournalType::Memorial;
  std::vector<XafExportTransaction> transactions;
};

// The year's opening as the file's opening-balance section: one line per
// account and side, and below them the items open at the year's start by
// relation and invoice, each naming the line of its account.
struct XafExportOpeningLine {
  std::int64_t nr = 0;
  std::string account_id;
  core::Decimal amount;
  core::DebitCredit side = core::DebitCredit::Debit;
};

struct XafExportOpeningItem {
  std::int64_t nr = 0;
  std::int64_t opening_line_nr = 0;
  std::string description;
  core::Decimal amount;
  core::DebitCredit side = core::DebitCredit::Debit;
  std::string relation_id;  // empty for the part of an account's start on no relation
  std::optional<std::string> invoice_ref;
  // The invoice's date, from which the item ages, and its due date.
  std::optional<core::Date> invoice_date{}, due_date{};
};

// The days an invoice of these books gives to pay, as its UBL form states.
inline constexpr int kPaymentDays = 30;

class XafItemSpool;

struct XafExportSubledger {
  std::string type;  // "CU" customers, "SU" suppliers
  std::string description;
  std::vector<XafExportOpeningItem> lines;
  // Where set, the lines were written ahead into it and `lines` is not
  // read: a subledger of many items is never held.
  std::shared_ptr<const XafItemSpool> spooled{};
};

struct XafExportOpening {
  core::Date date;
  std::string description;
  std::vector<XafExportOpeningLine> lines;
  std::vector<XafExportSubledger> subledgers;
};

struct XafExportFile {
  std::int32_t fiscal_year = 0;
  core::Date start_date, end_date;
  std::string cur_code;
  core::Date date_created;
  std::string software_desc, software_version;
  std::string company_ident, company_name, tax_registration_country, tax_reg_ident;
  core::Address company_address;
  std::vector<XafExportCustomerSupplier> customers_suppliers;
  std::vector<XafExportLedgerAccount> ledger_accounts;
  std::vector<XafExportVatCode> vat_codes;
  std::vector<XafExportPeriod> periods;
  std::vector<XafExportJournal> journals;
  // The year's start, whether posted as its opening or carried from the
  // years before: found once with the head, written before the bookings.
  std::optional<XafExportOpening> opening_balance;
};

// Where the document's bytes go. write() returns an error text on failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::optional<std::string> write(std::string_view bytes) = 0;
};

class StringSink : public ByteSink {
 public:
  std::optional<std::string> write(std::string_view bytes) override;
  std::string bytes;
};

// Buffers writes and hands them to a stdio stream in large pieces. Does not
// own the stream.
class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  ~FileSink() override;
  std::optional<std::string> write(std::string_view bytes) override;
  std::optional<std::string> flush();

 private:
  std::FILE* file_;
  std::string pending_;
};

// Whether the file can carry `value` as an amount (two places at most,
// trailing zeros past them aside, and twenty digits).
bool amount_fits(const core::Decimal& value);

// What the transactions block opens with.
struct XafBookingTotals {
  std::int64_t lines_count = 0;
  core::Decimal total_debit, total_credit;

  void add(core::DebitCredit side, const core::Decimal& amount);
};

// A subledger's lines written as they come, as the file carries them, into
// a private temporary file, and counted: the writer copies them in after
// the subledger's totals, each time the file is written.
//
//   auto spool = std::make_shared<XafItemSpool>();
//   spool->add(item);  ...            // in the file's order
//   ledger.spooled = spool;
class XafItemSpool {
 public:
  // ApiError::Export where no temporary file can be made.
  XafItemSpool();
  ~XafItemSpool();
  XafItemSpool(const XafItemSpool&) = delete;
  XafItemSpool& operator=(const XafItemSpool&) = delete;

  // Writes `item` as the next line; throws ApiError::Export where the file
  // cannot carry it or the write fails, as the writer does.
  void add(const XafExportOpeningItem& item);
  const XafBookingTotals& totals() const { return totals_; }
  // The lines written so far, appended to `sink`; ApiError::Export on failure.
  void copy_to(ByteSink& sink) const;

 private:
  struct Spool;
  std::unique_ptr<Spool> spool_;
  XafBookingTotals totals_;
};

// Receives the bookings in file order: a journal, then its bookings, then
// the next journal. Not to be kept beyond the call that hands it out.
class XafBookingWriter {
 public:
  virtual ~XafBookingWriter() = default;
  // The journal's `transactions` are not read.
  virtual void journal(const XafExportJournal& journal) = 0;
  // ApiError::Export when no journal was given first.
  virtual void transaction(const XafExportTransaction& transaction) = 0;
};

using XafBookingSource = std::function<void(XafBookingWriter&)>;

// Appends the whole document to `sink`. Texts are escaped with the five XML
// entities; characters XML 1.0 forbids and invalid UTF-8 become U+FFFD so
// that the file always reads back. The file is valid against the XAF 3.2
// schema whatever the input holds: a text is cut at its element's length
// (whole characters), a country that is no ISO code, an optional bank id
// over 35 characters and a VAT code's account outside the ledger are left
// out, codes are written in upper case, amounts with trailing zeros past
// two places lose them, and a company without accounts has no general
// ledger. What can be neither cut nor left out throws ApiError::Export
// "The audit file cannot carry {element} '{value}': {why}" (an identifier
// over 35 characters, an amount with parts of a cent or over 20 digits, a
// currency or company country that is no code). Throws ApiError::Export on
// a failed write as well ("XML write error: ..." for the declaration and
// the root's tags).
void write_xaf32_auditfile(ByteSink& sink, const XafExportFile& file);
// The same with the bookings handed over by `bookings` as it runs instead of
// `file.journals` (not read), under `totals` found beforehand. The lines
// handed over are summed as they are written: where they do not sum to
// `totals` (count, debit, credit, as written), ApiError::Export "XML write
// error: the bookings written ... are not those their totals state ..." is
// thrown before the file is finished.
void write_xaf32_auditfile(ByteSink& sink, const XafExportFile& file, const XafBookingTotals& totals,
                           const XafBookingSource& bookings);
// The same, the totals counted as the bookings pass: those are written to a
// private temporary file first and copied in after the totals.
void write_xaf32_auditfile(ByteSink& sink, const XafExportFile& file, const XafBookingSource& bookings);
// Opens the file at `path` (created or emptied), lets `write` fill it
// through a buffered sink, flushes and closes it; ApiError::Export on any
// failure.
void write_xaf_file(const std::filesystem::path& path, const std::function<void(ByteSink&)>& write);
// write_xaf32_auditfile into the file at `path`, as write_xaf_file does.
void write_xaf32_file(const std::filesystem::path& path, const XafExportFile& file);

// The codes the file uses for the enumerations.
std::string_view account_type_code(core::AccountType type);
std::string_view journal_type_code(core::JournalType type);

}  // namespace morvinta::xaf
