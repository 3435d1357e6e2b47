// XAF 3.x: the element tree declared once as record tables, then converted
// into the parsed records.
#include <unordered_set>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "formats/xml_records.hpp"
#include "modules/xaf/audit_file.hpp"
#include "modules/xaf/audit_values.hpp"
#include "modules/xaf/writer.hpp"

namespace morvinta::xaf {

namespace {

using core::ApiError;
using formats::FieldDesc;
using formats::Presence;
using formats::Record;
using formats::RecordDesc;
using formats::ValueKind;

constexpr auto Req = Presence::Required;
constexpr auto Opt = Presence::Optional;
constexpr auto Empty = Presence::DefaultEmpty;

extern const RecordDesc kAddress, kBank, kRelation, kRelations, kAccount, kLedger, kVat, kVats, kPeriod, kPeriods,
    kLine, kTransaction, kJournal, kTransactions, kHeader, kCompany, kRoot;

const FieldDesc kAddressFields[] = {
    {"streetname", ValueKind::Text, Opt}, {"city", ValueKind::Text, Opt},
    {"postalCode", ValueKind::Text, Opt}, {"country", ValueKind::Text, Opt}};
const RecordDesc kAddress{"XafAddress", kAddressFields};

const FieldDesc kBankFields[] = {{"bankAccNr", ValueKind::Text, Req}, {"bankIdCd", ValueKind::Text, Opt}};
const RecordDesc kBank{"XafBankAccount", kBankFields};

const FieldDesc kRelationFields[] = {
    {"custSupID", ValueKind::Text, Req},
    {"custSupName", ValueKind::Text, Req},
    {"contact", ValueKind::Text, Opt},
    {"telephone", ValueKind::Text, Opt},
    {"fax", ValueKind::Text, Opt},
    {"eMail", ValueKind::Text, Opt},
    {"website", ValueKind::Text, Opt},
    {"commerceNr", ValueKind::Text, Opt},
    {"taxRegistrationCountry", ValueKind::Text, Opt},
    {"taxRegIdent", ValueKind::Text, Opt},
    {"streetAddress", ValueKind::Record, Opt, &kAddress},
    {"postalAddress", ValueKind::Record, Opt, &kAddress},
    {"bankAccount", ValueKind::List, Empty, &kBank}};
const RecordDesc kRelation{"XafCustomerSupplier", kRelationFields};
const FieldDesc kRelationsFields[] = {{"customerSupplier", ValueKind::List, Empty, &kRelation}};
const RecordDesc kRelations{"XafCustomersSuppliers", kRelationsFields};

const FieldDesc kAccountFields[] = {
    {"accID", ValueKind::Text, Req}, {"accDesc", ValueKind::Text, Req}, {"accTp", ValueKind::Text, Req}};
const RecordDesc kAccount{"XafLedgerAccount", kAccountFields};
const FieldDesc kLedgerFields[] = {{"ledgerAccount", ValueKind::List, Empty, &kAccount}};
const RecordDesc kLedger{"XafGeneralLedger", kLedgerFields};

const FieldDesc kVatFields[] = {{"vatID", ValueKind::Text, Req},
                                {"vatDesc", ValueKind::Text, Req},
                                {"vatToPayAccID", ValueKind::Text, Opt},
                                {"vatToClaimAccID", ValueKind::Text, Opt}};
const RecordDesc kVat{"XafVatCode", kVatFields};
const FieldDesc kVatsFields[] = {{"vatCode", ValueKind::List, Empty, &kVat}};
const RecordDesc kVats{"XafVatCodes", kVatsFields};

const FieldDesc kPeriodFields[] = {{"periodNumber", ValueKind::U8, Req},
                                   {"periodDesc", ValueKind::Text, Req},
                                   {"startDatePeriod", ValueKind::Text, Req},
                                   {"endDatePeriod", ValueKind::Text, Req}};
const RecordDesc kPeriod{"XafPeriod", kPeriodFields};
const FieldDesc kPeriodsFields[] = {{"period", ValueKind::List, Empty, &kPeriod}};
const RecordDesc kPeriods{"XafPeriods", kPeriodsFields};

const FieldDesc kLineFields[] = {
    {"nr", ValueKind::I64, Req},        {"accID", ValueKind::Text, Req},    {"docRef", ValueKind::Text, Opt},
    {"effDate", ValueKind::Text, Req},  {"desc", ValueKind::Text, Empty},   {"amnt", ValueKind::Text, Req},
    {"amntTp", ValueKind::Text, Req},   {"custSupID", ValueKind::Text, Opt}, {"invRef", ValueKind::Text, Opt}};
const RecordDesc kLine{"XafTransactionLine", kLineFields};

const FieldDesc kTransactionFields[] = {{"nr", ValueKind::Text, Req},
                                        {"desc", ValueKind::Text, Empty},
                                        {"periodNumber", ValueKind::U8, Req},
                                        {"trDt", ValueKind::Text, Req},
                                        {"trLine", ValueKind::List, Empty, &kLine}};
const RecordDesc kTransaction{"XafTransaction", kTransactionFields};

const FieldDesc kJournalFields[] = {{"jrnID", ValueKind::Text, Req},
                                    {"desc", ValueKind::Text, Empty},
                                    {"jrnTp", ValueKind::Text, Req},
                                    {"transaction", ValueKind::List, Empty, &kTransaction}};
const RecordDesc kJournal{"XafJournal", kJournalFields};

const FieldDesc kTransactionsFields[] = {{"linesCount", ValueKind::I64, Req},
                                         {"totalDebit", ValueKind::Text, Req},
                                         {"totalCredit", ValueKind::Text, Req},
                                         {"journal", ValueKind::List, Empty, &kJournal}};
const RecordDesc kTransactions{"XafTransactions", kTransactionsFields};

const FieldDesc kHeaderFields[] = {
    {"fiscalYear", ValueKind::I32, Req},  {"startDate", ValueKind::Text, Req},    {"endDate", ValueKind::Text, Req},
    {"curCode", ValueKind::Text, Req},    {"dateCreated", ValueKind::Text, Req},  {"softwareDesc", ValueKind::Text, Req},
    {"softwareVersion", ValueKind::Text, Req}};
const RecordDesc kHeader{"XafHeader", kHeaderFields};

const FieldDesc kCompanyFields[] = {{"companyIdent", ValueKind::Text, Req},
                                    {"companyName", ValueKind::Text, Req},
                                    {"taxRegistrationCountry", ValueKind::Text, Req},
                                    {"taxRegIdent", ValueKind::Text, Req},
                                    {"streetAddress", ValueKind::Record, Req, &kAddress},
                                    {"customersSuppliers", ValueKind::Record, Req, &kRelations},
                                    {"generalLedger", ValueKind::Record, Req, &kLedger},
                                    {"vatCodes", ValueKind::Record, Req, &kVats},
                                    {"periods", ValueKind::Record, Req, &kPeriods},
                                    {"transactions", ValueKind::Record, Req, &kTransactions}};
const RecordDesc kCompany{"XafCompany", kCompanyFields};

const FieldDesc kRootFields[] = {{"header", ValueKind::Record, Req, &kHeader},
                                 {"company", ValueKind::Record, Req, &kCompany}};
const RecordDesc kRoot{"XafAuditFile", kRootFields};

std::string text_of(const Record& r, std::string_view field) {
  const auto* t = r.text(field);
  return t ? *t : std::string();
}

std::optional<std::string> optional_trimmed(const Record& r, std::string_view field) {
  const auto* t = r.text(field);
  if (!t) return std::nullopt;
  auto trimmed = core::trim_unicode(*t);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> optional_kept(const Record& r, std::string_view field) {
  const auto* t = r.text(field);
  if (!t) return std::nullopt;
  return core::trim_unicode(*t);
}

core::Address address_of(const Record* a) {
  core::Address out;
  if (!a) return out;
  out.street = core::trim_unicode(text_of(*a, "streetname"));
  out.city = core::trim_unicode(text_of(*a, "city"));
  out.postal_code = core::trim_unicode(text_of(*a, "postalCode"));
  out.country = core::trim_unicode(text_of(*a, "country"));
  return out;
}

ParsedRelation convert_relation(const Record& r) {
  ParsedRelation p;
  p.id = core::trim_unicode(text_of(r, "custSupID"));
  p.name = core::trim_unicode(text_of(r, "custSupName"));
  p.contact = optional_trimmed(r, "contact");
  p.telephone = optional_trimmed(r, "telephone");
  p.fax = optional_trimmed(r, "fax");
  p.email = optional_trimmed(r, "eMail");
  p.website = optional_trimmed(r, "website");
  p.commerce_nr = optional_trimmed(r, "commerceNr");
  p.tax_registration_country = optional_trimmed(r, "taxRegistrationCountry");
  p.tax_ident = optional_trimmed(r, "taxRegIdent");
  p.street_address = address_of(r.record("streetAddress"));
  if (const auto* postal = r.record("postalAddress")) p.postal_address = address_of(postal);
  for (const auto& bank : r.list("bankAccount")) {
    p.bank_accounts.push_back({text_of(bank, "bankAccNr"), optional_kept(bank, "bankIdCd")});
  }
  return p;
}

ParsedAccount convert_account(const Record& r) {
  const auto type = text_of(r, "accTp");
  ParsedAccount a;
  if (type == "B") {
    a.account_type = core::AccountType::Balance;
  } else if (type == "P") {
    a.account_type = core::AccountType::ProfitLoss;
  } else {
    throw ApiError::import_error(fmt::format("Unknown account type '{}' for account {}", type, text_of(r, "accID")));
  }
  a.id = core::trim_unicode(text_of(r, "accID"));
  a.description = core::trim_unicode(text_of(r, "accDesc"));
  return a;
}

ParsedVatCode convert_vat_code(const Record& r) {
  return {core::trim_unicode(text_of(r, "vatID")), core::trim_unicode(text_of(r, "vatDesc")),
          optional_trimmed(r, "vatToPayAccID"), optional_trimmed(r, "vatToClaimAccID")};
}

ParsedPeriod convert_period(const Record& r) {
  ParsedPeriod p;
  p.description = text_of(r, "periodDesc");
  p.start_date = parse_audit_date(text_of(r, "startDatePeriod"));
  p.end_date = parse_audit_date(text_of(r, "endDatePeriod"));
  p.number = static_cast<std::uint8_t>(*r.number("periodNumber"));
  return p;
}

ParsedJournal convert_journal(const Record& r) {
  static const std::pair<std::string_view, core::JournalType> kTypes[] = {
      {"O", core::JournalType::Opening}, {"P", core::JournalType::Purchase}, {"S", core::JournalType::Sales},
      {"B", core::JournalType::Bank},    {"C", core::JournalType::Cash},     {"M", core::JournalType::Memorial}};
  const auto type = text_of(r, "jrnTp");
  ParsedJournal j;
  j.id = core::trim_unicode(text_of(r, "jrnID"));
  j.description = core::trim_unicode(text_of(r, "desc"));
  for (const auto& [code, value] : kTypes) {
    if (type == code) {
      j.journal_type = value;
      return j;
    }
  }
  throw ApiError::import_error(fmt::format("Unknown journal type '{}' for journal {}", type, text_of(r, "jrnID")));
}

// The journal of a booking being handed on: its id and type stand before
// its bookings, as the schema orders them.
ParsedJournal journal_of(const Record& r) {
  for (const auto* field : {"jrnID", "jrnTp"}) {
    if (r.text(field) == nullptr) throw ApiError::import_error(fmt::format("XAF parse error: missing field `{}`", field));
  }
  return convert_journal(r);
}

ParsedTransaction convert_transaction(const Record& r, const std::string& journal_id) {
  ParsedTransaction t;
  const auto nr = text_of(r, "nr");
  t.number = parse_audit_integer(core::trim_unicode(nr), [&](const std::string& reason) {
    return fmt::format("Invalid transaction nr '{}': {}", nr, reason);
  });
  t.date = parse_audit_date(text_of(r, "trDt"));
  for (const auto& l : r.list("trLine")) {
    ParsedLine line;
    const auto amount = core::trim_unicode(text_of(l, "amnt"));
    line.amount = parse_audit_decimal(amount, [&](const std::string& reason) {
      return fmt::format("Invalid amount '{}': {}", amount, reason);
    });
    const auto side = text_of(l, "amntTp");
    if (side == "D") {
      line.side = core::DebitCredit::Debit;
    } else if (side == "C") {
      line.side = core::DebitCredit::Credit;
    } else {
      throw ApiError::import_error(fmt::format("Unknown amount type '{}' on line {}", side, *l.number("nr")));
    }
    line.effective_date = parse_audit_date(text_of(l, "effDate"));
    line.line_nr = *l.number("nr");
    line.account_id = core::trim_unicode(text_of(l, "accID"));
    line.description = core::trim_unicode(text_of(l, "desc"));
    line.doc_ref = optional_trimmed(l, "docRef");
    line.relation_id = optional_trimmed(l, "custSupID");
    line.invoice_ref = optional_trimmed(l, "invRef");
    t.lines.push_back(std::move(line));
  }
  t.description = core::trim_unicode(text_of(r, "desc"));
  t.period_number = static_cast<std::uint8_t>(*r.number("periodNumber"));
  t.journal_id = journal_id;
  return t;
}

}  // namespace

ParsedAuditFile parse_xaf3_auditfile(core::MappedRange& text, const TransactionSink& sink) {
  if (!core::is_valid_utf8_mapped(text)) {
    throw ApiError::import_error("Failed to read XAF file: stream did not contain valid UTF-8");
  }
  const std::string declaration = fmt::format("xmlns=\"{}\"", kXaf32Namespace);
  if (core::find_in_mapped(text, declaration) == std::string_view::npos) {
    throw ApiError::import_error(
        fmt::format("Not a valid XAF 3.2 file: missing namespace declaration '{}'", kXaf32Namespace));
  }

  // The element tables name elements by their local names, so the default
  // namespace needs no rewriting of the text.
  ParsedAuditFile out;
  const Record root =
      read_audit_tree(text, kRoot, kTransaction, "XAF parse error: ", [&](const Record& journal_record, Record&& t) {
        const auto journal = journal_of(journal_record);
        hand_on_booking(out, sink, journal, convert_transaction(t, journal.id));
      });
  for (const auto& j : root.record("company")->record("transactions")->list("journal")) {
    out.journals.push_back(convert_journal(j));
  }

  const Record& header = *root.record("header");
  const Record& company = *root.record("company");
  out.header.fiscal_year = checked_fiscal_year(*header.number("fiscalYear"));
  out.header.start_date = text_of(header, "startDate");
  out.header.end_date = text_of(header, "endDate");
  out.header.cur_code = text_of(header, "curCode");
  out.header.date_created = text_of(header, "dateCreated");
  out.header.software_desc = text_of(header, "softwareDesc");
  out.header.software_version = text_of(header, "softwareVersion");
  out.company_ident = text_of(company, "companyIdent");
  out.company_name = text_of(company, "companyName");
  out.tax_registration_country = text_of(company, "taxRegistrationCountry");
  out.tax_reg_ident = text_of(company, "taxRegIdent");
  for (const auto& r : company.record("customersSuppliers")->list("customerSupplier")) {
    out.relations.push_back(convert_relation(r));
  }
  for (const auto& a : company.record("generalLedger")->list("ledgerAccount")) out.accounts.push_back(convert_account(a));
  for (const auto& v : company.record("vatCodes")->list("vatCode")) out.vat_codes.push_back(convert_vat_code(v));
  for (const auto& p : company.record("periods")->list("period")) out.periods.push_back(convert_period(p));
  const Record& transactions = *company.record("transactions");
  const auto debit = text_of(transactions, "totalDebit");
  out.total_debit = parse_audit_decimal(debit, [](const std::string& reason) { return "Invalid totalDebit: " + reason; });
  const auto credit = text_of(transactions, "totalCredit");
  out.total_credit =
      parse_audit_decimal(credit, [](const std::string& reason) { return "Invalid totalCredit: " + reason; });
  out.lines_count = *transactions.number("linesCount");
  return out;
}

}  // namespace morvinta::xaf
