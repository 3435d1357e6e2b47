// The older CLAIR-generation "auditfile" form: encoding, its element tree
// declared as record tables, and the conversions into the parsed records.
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "formats/xml_records.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/audit_values.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;
using formats::FieldDesc;
using formats::Record;
using formats::RecordDesc;
using formats::ValueKind;

constexpr auto Req = formats::Presence::Required;
constexpr auto Opt = formats::Presence::Optional;
constexpr auto Empty = formats::Presence::DefaultEmpty;

// `extern` makes these mere declarations; without it each const object would need its initialiser
// here. The tables below refer to one another by address only.
extern const RecordDesc kAddress, kRelation, kRelations, kAccount, kLedger, kLine, kTransaction, kJournal,
    kTransactions, kHeader, kRoot;

// Every header field may be missing as far as the tree reader is concerned. read_clair decides
// what that means: an absent fiscalYear reaches parse_audit_integer as an empty text and is
// refused there, while an absent companyName simply stays empty.
const FieldDesc kHeaderFields[] = {
    {"auditfileVersion", ValueKind::Text, Empty}, {"companyID", ValueKind::Text, Empty},
    {"taxRegistrationNr", ValueKind::Text, Empty}, {"companyName", ValueKind::Text, Empty},
    {"companyAddress", ValueKind::Text, Empty},   {"companyCity", ValueKind::Text, Empty},
    {"companyPostalCode", ValueKind::Text, Empty}, {"fiscalYear", ValueKind::Text, Empty},
    {"startDate", ValueKind::Text, Empty},        {"endDate", ValueKind::Text, Empty},
    {"currencyCode", ValueKind::Text, Empty},     {"dateCreated", ValueKind::Text, Empty},
    {"productID", ValueKind::Text, Empty},        {"productVersion", ValueKind::Text, Empty}};
const RecordDesc kHeader{"ClairHeader", kHeaderFields};

const FieldDesc kAccountFields[] = {{"accountID", ValueKind::Text, Req},
                                    {"accountDesc", ValueKind::Text, Req},
                                    {"accountType", ValueKind::Text, Req},
                                    {"leadCode", ValueKind::Text, Empty},
                                    {"leadDescription", ValueKind::Text, Empty}};
const RecordDesc kAccount{"ClairLedgerAccount", kAccountFields};
const FieldDesc kLedgerFields[] = {{"ledgerAccount", ValueKind::List, Empty, &kAccount}};
const RecordDesc kLedger{"ClairGeneralLedger", kLedgerFields};

const FieldDesc kAddressFields[] = {{"address", ValueKind::Text, Empty},
                                    {"city", ValueKind::Text, Empty},
                                    {"postalCode", ValueKind::Text, Empty},
                                    {"country", ValueKind::Text, Empty}};
const RecordDesc kAddress{"ClairAddress", kAddressFields};

const FieldDesc kRelationFields[] = {
    {"custSupID", ValueKind::Text, Req},   {"taxRegistrationNr", ValueKind::Text, Empty},
    {"companyName", ValueKind::Text, Empty}, {"contact", ValueKind::Text, Empty},
    {"streetAddress", ValueKind::Record, Opt, &kAddress}, {"postalAddress", ValueKind::Record, Opt, &kAddress},
    {"telephone", ValueKind::Text, Empty}, {"fax", ValueKind::Text, Empty},
    {"eMail", ValueKind::Text, Empty},     {"website", ValueKind::Text, Empty}};
const RecordDesc kRelation{"ClairCustomerSupplier", kRelationFields};
const FieldDesc kRelationsFields[] = {{"customerSupplier", ValueKind::List, Empty, &kRelation}};
const RecordDesc kRelations{"ClairCustomersSuppliers", kRelationsFields};

// Both amounts may be left out, as a line normally fills one side; convert_line sorts out which
// one counts.
const FieldDesc kLineFields[] = {
    {"recordID", ValueKind::Text, Req},      {"accountID", ValueKind::Text, Req},
    {"documentID", ValueKind::Text, Empty},  {"effectiveDate", ValueKind::Text, Empty},
    {"description", ValueKind::Text, Empty}, {"custSupID", ValueKind::Text, Empty},
    {"debitAmount", ValueKind::Text, Empty}, {"creditAmount", ValueKind::Text, Empty}};
const RecordDesc kLine{"ClairTransactionLine", kLineFields};

const FieldDesc kTransactionFields[] = {{"transactionID", ValueKind::Text, Req},
                                        {"description", ValueKind::Text, Empty},
                                        {"period", ValueKind::Text, Empty},
                                        {"transactionDate", ValueKind::Text, Empty},
                                        {"line", ValueKind::List, Empty, &kLine}};
// This is the record that read_audit_tree hands on one by one, so the journals in the finished
// tree come without their transactions.
const RecordDesc kTransaction{"ClairTransaction", kTransactionFields};

const FieldDesc kJournalFields[] = {{"journalID", ValueKind::Text, Req},
                                    {"description", ValueKind::Text, Empty},
                                    {"type", ValueKind::Text, Empty},
                                    {"transaction", ValueKind::List, Empty, &kTransaction}};
const RecordDesc kJournal{"ClairJournal", kJournalFields};

const FieldDesc kTransactionsFields[] = {{"numberEntries", ValueKind::Text, Empty},
                                         {"totalDebit", ValueKind::Text, Empty},
                                         {"totalCredit", ValueKind::Text, Empty},
                                         {"journal", ValueKind::List, Empty, &kJournal}};
const RecordDesc kTransactions{"ClairTransactions", kTransactionsFields};

// read_clair dereferences the three required records without a null test and tests only
// customersSuppliers. Making another one optional here needs such a test there.
const FieldDesc kRootFields[] = {{"header", ValueKind::Record, Req, &kHeader},
                                 {"generalLedger", ValueKind::Record, Req, &kLedger},
                                 {"customersSuppliers", ValueKind::Record, Opt, &kRelations},
                                 {"transactions", ValueKind::Record, Req, &kTransactions}};
const RecordDesc kRoot{"ClairAuditFile", kRootFields};

// An absent element reads as the empty text. The static string gives the returned reference
// something to point at in that case; otherwise it points into the record and is valid only as
// long as the record is.
const std::string& text_of(const Record& r, std::string_view field) {
  static const std::string kEmpty;
  const auto* t = audit_text(r, field);
  return t ? *t : kEmpty;
}

std::string trimmed(const Record& r, std::string_view field) { return core::trim_unicode(text_of(r, field)); }

// Blank counts as absent: an element holding only white space gives none, just like a missing one.
std::optional<std::string> optional_from(const Record& r, std::string_view field) {
  auto t = trimmed(r, field);
  if (t.empty()) return std::nullopt;
  return t;
}

// Latin-1 bytes equal their Unicode code points, so bytes from 0x80 up become two UTF-8 bytes:
// 0xE9 (é) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Twice the input is thus the largest
// possible output. Each byte is converted by itself, so the input may be cut anywhere.
std::string decode_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// ISO-8859-1 when the prolog names it or the bytes are not UTF-8.
bool needs_latin1_decoding(core::MappedRange& text) {
  // Only the first 200 bytes are searched for the encoding name, in any letter case. When they
  // name it, the scan of the whole file for valid UTF-8 is skipped.
  const auto head = text.view().substr(0, 200);
  const std::string sniff = core::is_valid_utf8(head) ? core::ascii_lower(head) : std::string();
  return sniff.find("iso-8859-1") != std::string::npos || !core::is_valid_utf8_mapped(text);
}

// The text as UTF-8 in a temporary file, written a window at a time; the
// declaration is renamed to match the text as held.
std::shared_ptr<core::TempFile> decode_latin1_file(core::MappedRange& text) {
  try {
    auto file = std::make_shared<core::TempFile>("clair");
    std::ofstream out(file->path(), std::ios::binary);
    const std::string_view bytes = text.view();
    constexpr std::size_t kChunk = 1 << 20;
    for (std::size_t from = 0; from < bytes.size(); from += kChunk) {
      std::string piece = decode_latin1(bytes.substr(from, kChunk));
      // The declaration stands at the start of the file, so only the first piece is searched, and
      // only up to "?>"; the same name later in the text is left alone. Without the change the XML
      // would still declare ISO-8859-1 over bytes that are now UTF-8.
      if (from == 0) {
        const auto prolog_end = std::min(piece.find("?>"), piece.size());
        for (const std::string_view name : {"ISO-8859-1", "iso-8859-1"}) {
          if (const auto at = piece.find(name); at < prolog_end) piece.replace(at, name.size(), "UTF-8");
        }
      }
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      // The pages of a written piece are not needed again, as parse_clair_auditfile goes on with
      // the decoded copy. This keeps memory low for large files.
      text.release_before(from + kChunk);
    }
    out.close();
    // Tested after close, so that a failure to flush the last bytes is caught as well.
    if (!out) throw std::runtime_error("write failed");
    return file;
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("decode upload: ") + e.what());
  }
}

// Takes the month from the last two characters, so "202403", "03" and "3" all give 3, and "+5"
// gives 5. Anything that does not end in a month, such as "2024-1", "00" or "13", gives none and
// is not an error: convert_transaction then uses the month of the booking date.
std::optional<unsigned> period_month(std::string_view raw) {
  const auto text = core::trim_unicode(raw);
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  std::string_view tail = text;
  if (tail.size() > 2) tail = tail.substr(tail.size() - 2);
  if (!tail.empty() && tail.front() == '+') tail.remove_prefix(1);
  if (tail.empty() || tail.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (const char c : tail) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 12) return std::nullopt;
  return value;
}

// Steps back one day from the first of the next month, which settles leap years: for February 2024
// that is 1 March less a day, 29 February. December rolls over into January of the next year. Day
// 28 exists in every month, so it serves as the fallback when that first day cannot be formed.
core::Date last_day_of_month(std::int32_t year, unsigned month) {
  const auto next = month == 12 ? core::Date::from_ymd(year + 1, 1, 1) : core::Date::from_ymd(year, month + 1, 1);
  if (next) return next->add_days(-1);
  return core::Date::from_ymd(year, month, 28).value_or(core::Date{});
}

ParsedAccount convert_account(const Record& r) {
  ParsedAccount a;
  a.id = trimmed(r, "accountID");
  a.description = trimmed(r, "accountDesc");
  const auto type = trimmed(r, "accountType");
  // "Balans" in any letter case is a balance account.
  if (core::ascii_lower(type) == "balans") {
    a.account_type = core::AccountType::Balance;
  } else {
    // Every type other than "Balans" counts as profit and loss, an empty one included. The file's
    // own word is kept as the category, so the distinction it made is not lost.
    a.account_type = core::AccountType::ProfitLoss;
    if (!type.empty()) a.category = type;
  }
  return a;
}

// A missing record gives an address with nothing filled in, while a record that is present but
// names no country is taken to be Dutch.
core::Address convert_address(const Record* r) {
  core::Address a;
  if (!r) return a;
  a.street = trimmed(*r, "address");
  a.city = trimmed(*r, "city");
  a.postal_code = trimmed(*r, "postalCode");
  a.country = trimmed(*r, "country");
  if (a.country.empty()) a.country = "NL";
  return a;
}

ParsedRelation convert_relation(const Record& r) {
  ParsedRelation p;
  p.id = trimmed(r, "custSupID");
  p.name = trimmed(r, "companyName");
  p.contact = optional_from(r, "contact");
  p.telephone = optional_from(r, "telephone");
  p.fax = optional_from(r, "fax");
  p.email = optional_from(r, "eMail");
  p.website = optional_from(r, "website");
  const auto& tax = text_of(r, "taxRegistrationNr");
  // The country is set only when the number begins with "NL" in capitals; tax_ident below keeps
  // the number with that prefix.
  if (tax.size() >= 2 && tax.compare(0, 2, "NL") == 0) p.tax_registration_country = "NL";
  p.tax_ident = optional_from(r, "taxRegistrationNr");
  p.street_address = convert_address(r.record("streetAddress"));
  // Unlike the street address, the postal address stays unset when the file has none, so the two
  // cases can be told apart.
  if (const auto* postal = r.record("postalAddress")) p.postal_address = convert_address(postal);
  return p;
}

// Called once for each booking, to give the sink its journal, and once more for each journal in
// the finished tree.
ParsedJournal convert_journal(const Record& r) {
  static const std::pair<std::string_view, core::JournalType> kTypes[] = {
      {"", core::JournalType::Memorial},
      {"Memoriaal", core::JournalType::Memorial},
      {"Beginbalans", core::JournalType::Opening},
      {"Inkoop", core::JournalType::Purchase},
      {"Inkomende facturen", core::JournalType::Purchase},
      {"Verkoop", core::JournalType::Sales},
      {"Uitgaande facturen", core::JournalType::Sales},
      {"Bank", core::JournalType::Bank},
      {"Kas-bank-giro", core::JournalType::Bank},
      {"Kas", core::JournalType::Cash}};
  ParsedJournal j;
  j.id = trimmed(r, "journalID");
  j.description = trimmed(r, "description");
  if (j.description.empty()) j.description = j.id;
  const auto type = trimmed(r, "type");
  // The words must match exactly, letter case included. An empty or absent type is a memorial
  // journal through the first entry; an unknown word is refused below instead of being filed under
  // a guessed type.
  for (const auto& [word, value] : kTypes) {
    if (type == word) {
      j.journal_type = value;
      return j;
    }
  }
  throw ApiError::import_error(
      fmt::format("Unknown CLAIR journal type '{}' for journal {}", core::excerpt(type), core::excerpt(text_of(r, "journalID"))));
}

ParsedLine convert_line(const Record& r, const core::Date& booking_date) {
  ParsedLine line;
  const auto& record_id = text_of(r, "recordID");
  // The number is read from the trimmed text, but the message quotes the text as it stands in the
  // file.
  line.line_nr = parse_audit_integer(core::trim_unicode(record_id), [&](const std::string& reason) {
    return fmt::format("Invalid CLAIR recordID '{}': {}", core::excerpt(record_id), reason);
  });
  // A line without its own date carries the booking's.
  const auto effective = trimmed(r, "effectiveDate");
  line.effective_date = effective.empty() ? booking_date : parse_audit_date(effective);
  const auto debit_text = trimmed(r, "debitAmount");
  const auto credit_text = trimmed(r, "creditAmount");
  std::optional<core::Decimal> debit;
  std::optional<core::Decimal> credit;
  // An empty amount is skipped, not parsed, so leaving out one side is no error; a text that is
  // present must be a valid decimal.
  if (!debit_text.empty()) {
    debit = parse_audit_decimal(debit_text, [&](const std::string& reason) {
      return fmt::format("Invalid debitAmount '{}': {}", core::excerpt(debit_text), reason);
    });
  }
  if (!credit_text.empty()) {
    credit = parse_audit_decimal(credit_text, [&](const std::string& reason) {
      return fmt::format("Invalid creditAmount '{}': {}", core::excerpt(credit_text), reason);
    });
  }
  // A zero counts as not filled in: debit "0.00" with credit "12.50" is a credit line of 12.50,
  // not a conflict. A negative amount is not zero, so it keeps both its side and its sign. When
  // neither side counts, amount and side keep the defaults of ParsedLine.
  const bool has_debit = debit && !debit->is_zero();
  const bool has_credit = credit && !credit->is_zero();
  if (has_debit && has_credit) {
    // Keeping one side would silently lose the other amount.
    throw ApiError::import_error(
        fmt::format("Invalid CLAIR line '{}': both debitAmount and creditAmount are set", core::excerpt(record_id)));
  }
  if (has_debit) {
    line.amount = *debit;
    line.side = core::DebitCredit::Debit;
  } else if (has_credit) {
    line.amount = *credit;
    line.side = core::DebitCredit::Credit;
  }
  line.account_id = trimmed(r, "accountID");
  line.description = trimmed(r, "description");
  line.doc_ref = optional_from(r, "documentID");
  line.relation_id = optional_from(r, "custSupID");
  return line;
}

ParsedTransaction convert_transaction(const Record& r, const std::string& journal_id) {
  ParsedTransaction t;
  const auto& id = text_of(r, "transactionID");
  t.number = parse_audit_integer(core::trim_unicode(id), [&](const std::string& reason) {
    return fmt::format("Invalid CLAIR transactionID '{}': {}", core::excerpt(id), reason);
  });
  // The same text is kept twice: "007" gives number 7 and file_nr "007", so the leading zeros
  // survive here.
  t.file_nr = core::trim_unicode(id);
  // The date has to be read before the period and the lines, because both fall back on it.
  t.date = parse_audit_date(text_of(r, "transactionDate"));
  t.period_number = static_cast<std::int32_t>(period_month(text_of(r, "period")).value_or(t.date.month()));
  for (const auto& line : r.list("line")) t.lines.push_back(convert_line(line, t.date));
  t.journal_id = journal_id;
  t.description = trimmed(r, "description");
  return t;
}

// Works in two stages. While the tree is read, each booking is converted and handed on at once;
// the header, accounts, relations, periods and declared totals follow from the finished tree. A
// fault in the header, such as a bad fiscalYear, is therefore found only after the bookings have
// gone to the sink.
ParsedAuditFile read_clair(core::MappedRange& text, const TransactionSink& sink) {
  ParsedAuditFile out;
  out.format_version = "CLAIR";
  // Periods are generated from the transactions' own period texts.
  std::map<unsigned, bool> months;
  const Record root =
      read_audit_tree(text, kRoot, kTransaction, "CLAIR parse error: ", [&](const Record& journal_record, Record&& t) {
        // The journal is still being read when its bookings come by, so its required fields have
        // not all been checked yet. The test gives a missing journalID an error of its own before
        // the journal is converted.
        if (journal_record.text("journalID") == nullptr) {
          throw ApiError::import_error("CLAIR parse error: missing field `journalID`");
        }
        const auto journal = convert_journal(journal_record);
        // The map keeps each month once and in rising order, whatever the order of the bookings:
        // periods "03", "01", "03" leave 1 and 3.
        if (const auto month = period_month(text_of(t, "period"))) months.emplace(*month, true);
        hand_on_booking(out, sink, journal, convert_transaction(t, text_of(journal_record, "journalID")));
      });
  // Reading the journals from the finished tree also brings in those without a single booking,
  // which the callback above never sees.
  for (const auto& j : root.record("transactions")->list("journal")) out.journals.push_back(convert_journal(j));

  const Record& header = *root.record("header");
  const auto year = parse_audit_integer(trimmed(header, "fiscalYear"), [](const std::string& reason) {
    return "Invalid fiscalYear: " + reason;
  });
  out.header.fiscal_year = checked_fiscal_year(year);
  // All three dates must read or the file is refused, but the header keeps them as trimmed text.
  // Only the start date is used again as a date, as the fallback in the periods below.
  const auto start = parse_audit_date(text_of(header, "startDate"));
  (void)parse_audit_date(text_of(header, "endDate"));
  (void)parse_audit_date(text_of(header, "dateCreated"));
  out.header.start_date = trimmed(header, "startDate");
  out.header.end_date = trimmed(header, "endDate");
  out.header.cur_code = audit_currency(text_of(header, "currencyCode"), "currencyCode");
  out.header.date_created = trimmed(header, "dateCreated");
  out.header.software_desc = trimmed(header, "productID");
  out.header.software_version = trimmed(header, "productVersion");
  out.company_ident = trimmed(header, "companyID");
  out.company_name = trimmed(header, "companyName");
  out.tax_reg_ident = trimmed(header, "taxRegistrationNr");
  const auto& tax = text_of(header, "taxRegistrationNr");
  out.tax_registration_country = tax.size() >= 2 && tax.compare(0, 2, "NL") == 0 ? "NL" : "";

  // The record is null when the file has no such section, and the list of relations then stays
  // empty.
  if (const auto* relations = root.record("customersSuppliers")) {
    for (const auto& r : relations->list("customerSupplier")) out.relations.push_back(convert_relation(r));
  }
  for (const auto& a : root.record("generalLedger")->list("ledgerAccount")) out.accounts.push_back(convert_account(a));
  // Needs the fiscal year set above, since the year comes from the header and not from the period
  // texts. With fiscal year 2024 and months 1 and 3 this makes "Periode 01" from 1 to 31 January
  // and "Periode 03" from 1 to 31 March; a month that no booking names gets no period.
  for (const auto& [month, seen] : months) {
    ParsedPeriod p;
    p.description = fmt::format("Periode {:02}", month);
    p.start_date = core::Date::from_ymd(out.header.fiscal_year, month, 1).value_or(start);
    p.end_date = last_day_of_month(out.header.fiscal_year, month);
    p.number = static_cast<std::int32_t>(month);
    out.periods.push_back(p);
  }
  const Record& transactions = *root.record("transactions");
  // The declared figures are only recorded here; parse_audit_file compares them with the sums that
  // hand_on_booking built up. A total that is not a decimal refuses the file.
  out.declared.total_debit = parse_audit_decimal(
      trimmed(transactions, "totalDebit"), [](const std::string& reason) { return "Invalid totalDebit: " + reason; });
  out.declared.total_credit = parse_audit_decimal(
      trimmed(transactions, "totalCredit"), [](const std::string& reason) { return "Invalid totalCredit: " + reason; });
  // A count that does not read states nothing.
  out.declared.lines_count = audit_integer(trimmed(transactions, "numberEntries"));
  return out;
}

}  // namespace

// Chooses between reading the text as it is and reading a decoded copy, as read_clair itself
// expects UTF-8.
ParsedAuditFile parse_clair_auditfile(core::MappedRange& text, const TransactionSink& sink) {
  if (needs_latin1_decoding(text)) {
    // Declared before the mapping made from it, so the temporary file outlives that mapping and
    // stays in place until read_clair is done.
    const auto decoded = decode_latin1_file(text);
    core::MappedRange utf8 = map_upload(core::whole_file(decoded->path()));
    return read_clair(utf8, sink);
  }
  return read_clair(text, sink);
}

}  // namespace morvinta::xaf
