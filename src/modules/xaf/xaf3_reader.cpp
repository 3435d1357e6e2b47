// XAF 3.x: the element tree declared once as record tables, then converted
// into the parsed records. 3.1 and 3.2 name alike every element read here.
#include <fstream>
#include <unordered_set>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "core/xml_encoding.hpp"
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

// The converters dereference some Req fields without a null test, among them fiscalYear,
// periodNumber and generalLedger. Loosening such a field to Opt in a table means adding a test
// where it is read.
constexpr auto Req = Presence::Required;
constexpr auto Opt = Presence::Optional;
// Every List field in the tables below is declared with this, and the converters loop over
// `list(...)` without first asking whether the element occurred.
constexpr auto Empty = Presence::DefaultEmpty;

// `extern` makes these declarations rather than definitions, which a const object could not have
// without its initializer. A table stores only the address of a child descriptor, so a declaration
// is enough for a parent to name its child, whatever order the definitions stand in.
extern const RecordDesc kAddress, kBank, kRelation, kRelations, kAccount, kLedger, kVat, kVats, kPeriod, kPeriods,
    kLineVat, kLineCurrency, kLine, kTransaction, kJournal, kTransactions, kOpeningLine, kOpeningItem, kSubledger,
    kSubledgers, kOpeningBalance, kHeader, kCompany, kRoot;

// `declared_version` looks for this text character by character inside an xmlns attribute, so any
// change to it stops 3.1 files from being recognised.
constexpr std::string_view kXaf31Namespace = "http://www.auditfiles.nl/XAF/3.1";

// One address shape serves the street and postal address of a relation and the address of the
// company. All four parts are optional, and `address_of` turns a missing one into an empty string.
const FieldDesc kAddressFields[] = {
    {"streetname", ValueKind::Text, Opt}, {"city", ValueKind::Text, Opt},
    {"postalCode", ValueKind::Text, Opt}, {"country", ValueKind::Text, Opt}};
const RecordDesc kAddress{"XafAddress", kAddressFields};

// Only the account number is required. `convert_relation` keeps a bank code that is present but
// blank apart from one that is missing.
const FieldDesc kBankFields[] = {{"bankAccNr", ValueKind::Text, Req}, {"bankIdCd", ValueKind::Text, Opt}};
const RecordDesc kBank{"XafBankAccount", kBankFields};

// The element names here are the keys the converters pass to `text_of`, `record` and `list`. They
// are plain strings on both sides, so a rename in one place is not caught by the compiler and has
// to be made in both.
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

// accTp is plain text to the table. The check that it is B or P comes later, in `convert_account`,
// where the message can name the account.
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

// Period numbers run past 255 in packages that number days or weeks.
const FieldDesc kPeriodFields[] = {{"periodNumber", ValueKind::I32, Req},
                                   {"periodDesc", ValueKind::Text, Empty},
                                   {"startDatePeriod", ValueKind::Text, Req},
                                   {"endDatePeriod", ValueKind::Text, Req}};
const RecordDesc kPeriod{"XafPeriod", kPeriodFields};
const FieldDesc kPeriodsFields[] = {{"period", ValueKind::List, Empty, &kPeriod}};
const RecordDesc kPeriods{"XafPeriods", kPeriodsFields};

// The percentage is read as text and becomes a decimal only in `convert_transaction`.
const FieldDesc kLineVatFields[] = {{"vatID", ValueKind::Text, Req},
                                    {"vatPerc", ValueKind::Text, Req},
                                    {"vatAmnt", ValueKind::Text, Opt},
                                    {"vatAmntTp", ValueKind::Text, Opt}};
const RecordDesc kLineVat{"XafLineVat", kLineVatFields};

const FieldDesc kLineCurrencyFields[] = {{"curCode", ValueKind::Text, Req}, {"curAmnt", ValueKind::Text, Req}};
const RecordDesc kLineCurrency{"XafLineCurrency", kLineCurrencyFields};

// Amounts and dates are Text, not numbers, so that `read_amount` and `parse_audit_date` do the
// conversion and a bad amount can be quoted in the error. amntTp is optional because the sign of
// amnt can stand in for it.
const FieldDesc kLineFields[] = {
    {"nr", ValueKind::Text, Req},       {"accID", ValueKind::Text, Req},    {"docRef", ValueKind::Text, Opt},
    {"effDate", ValueKind::Text, Req},  {"desc", ValueKind::Text, Empty},   {"amnt", ValueKind::Text, Req},
    {"amntTp", ValueKind::Text, Opt},   {"custSupID", ValueKind::Text, Opt}, {"invRef", ValueKind::Text, Opt},
    {"vat", ValueKind::List, Empty, &kLineVat}, {"currency", ValueKind::Record, Opt, &kLineCurrency}};
const RecordDesc kLine{"XafTransactionLine", kLineFields};

// periodNumber is I32 and Req, and `convert_transaction` leans on both: it dereferences the number
// untested and casts it to 32 bits.
const FieldDesc kTransactionFields[] = {{"nr", ValueKind::Text, Req},
                                        {"desc", ValueKind::Text, Empty},
                                        {"periodNumber", ValueKind::I32, Req},
                                        {"trDt", ValueKind::Text, Req},
                                        {"trLine", ValueKind::List, Empty, &kLine}};
// `read_xaf3` also passes this descriptor to `read_audit_tree` on its own, to mark the records
// that are handed to the callback one by one.
const RecordDesc kTransaction{"XafTransaction", kTransactionFields};

const FieldDesc kJournalFields[] = {{"jrnID", ValueKind::Text, Req},
                                    {"desc", ValueKind::Text, Empty},
                                    {"jrnTp", ValueKind::Text, Req},
                                    {"transaction", ValueKind::List, Empty, &kTransaction}};
const RecordDesc kJournal{"XafJournal", kJournalFields};

const FieldDesc kTransactionsFields[] = {{"linesCount", ValueKind::I64, Opt},
                                         {"totalDebit", ValueKind::Text, Opt},
                                         {"totalCredit", ValueKind::Text, Opt},
                                         {"journal", ValueKind::List, Empty, &kJournal}};
const RecordDesc kTransactions{"XafTransactions", kTransactionsFields};

// nr may be left out here, unlike on a booking line, where it is required. Account and amount stay
// required, since an opening line means nothing without them.
const FieldDesc kOpeningLineFields[] = {{"nr", ValueKind::Text, Empty},
                                       {"accID", ValueKind::Text, Req},
                                       {"amnt", ValueKind::Text, Req},
                                       {"amntTp", ValueKind::Text, Opt}};
const RecordDesc kOpeningLine{"XafOpeningBalanceLine", kOpeningLineFields};
// obLineNr is the opening-balance line an item belongs to. It stays text, as does the number of
// that line in `line_nrs`, so the two can be compared in the form the file gives them.
const FieldDesc kOpeningItemFields[] = {{"nr", ValueKind::Text, Empty},        {"obLineNr", ValueKind::Text, Req},
                                        {"desc", ValueKind::Text, Empty},      {"amnt", ValueKind::Text, Req},
                                        {"amntTp", ValueKind::Text, Opt},      {"custSupID", ValueKind::Text, Opt},
                                        {"invRef", ValueKind::Text, Opt},      {"invDt", ValueKind::Text, Opt},
                                        {"invDueDt", ValueKind::Text, Opt}};
const RecordDesc kOpeningItem{"XafOpeningSubledgerLine", kOpeningItemFields};
const FieldDesc kSubledgerFields[] = {{"sbType", ValueKind::Text, Empty},
                                      {"sbDesc", ValueKind::Text, Empty},
                                      {"linesCount", ValueKind::I64, Opt},
                                      {"totalDebit", ValueKind::Text, Opt},
                                      {"totalCredit", ValueKind::Text, Opt},
                                      {"obSbLine", ValueKind::List, Empty, &kOpeningItem}};
const RecordDesc kSubledger{"XafOpeningSubledger", kSubledgerFields};
const FieldDesc kSubledgersFields[] = {{"obSubledger", ValueKind::List, Empty, &kSubledger}};
const RecordDesc kSubledgers{"XafOpeningSubledgers", kSubledgersFields};
// linesCount, totalDebit and totalCredit carry the same names here as in kTransactionsFields,
// which lets `declared_totals` read either block.
const FieldDesc kOpeningBalanceFields[] = {{"opBalDate", ValueKind::Text, Opt},
                                           {"opBalDesc", ValueKind::Text, Empty},
                                           {"linesCount", ValueKind::I64, Opt},
                                           {"totalDebit", ValueKind::Text, Opt},
                                           {"totalCredit", ValueKind::Text, Opt},
                                           {"obLine", ValueKind::List, Empty, &kOpeningLine},
                                           {"obSubledgers", ValueKind::Record, Opt, &kSubledgers}};
const RecordDesc kOpeningBalance{"XafOpeningBalance", kOpeningBalanceFields};

// curCode may be missing, in which case `read_xaf3` falls back to the euro. The dates are text and
// reach the parsed header unparsed; startDate is parsed only when it has to date the opening
// balance.
const FieldDesc kHeaderFields[] = {
    {"fiscalYear", ValueKind::I32, Req},  {"startDate", ValueKind::Text, Req},    {"endDate", ValueKind::Text, Req},
    {"curCode", ValueKind::Text, Empty},    {"dateCreated", ValueKind::Text, Req},  {"softwareDesc", ValueKind::Text, Req},
    {"softwareVersion", ValueKind::Text, Empty}};
const RecordDesc kHeader{"XafHeader", kHeaderFields};

// What the schema leaves optional (and what 3.1 files leave out) reads as
// empty: a file of master data alone, or without VAT codes or periods.
const FieldDesc kCompanyFields[] = {{"companyIdent", ValueKind::Text, Empty},
                                    {"companyName", ValueKind::Text, Req},
                                    {"taxRegistrationCountry", ValueKind::Text, Empty},
                                    {"taxRegIdent", ValueKind::Text, Empty},
                                    {"streetAddress", ValueKind::Record, Opt, &kAddress},
                                    {"customersSuppliers", ValueKind::Record, Opt, &kRelations},
                                    {"generalLedger", ValueKind::Record, Req, &kLedger},
                                    {"vatCodes", ValueKind::Record, Opt, &kVats},
                                    {"periods", ValueKind::Record, Opt, &kPeriods},
                                    {"openingBalance", ValueKind::Record, Opt, &kOpeningBalance},
                                    {"transactions", ValueKind::Record, Opt, &kTransactions}};
const RecordDesc kCompany{"XafCompany", kCompanyFields};

const FieldDesc kRootFields[] = {{"header", ValueKind::Record, Req, &kHeader},
                                 {"company", ValueKind::Record, Req, &kCompany}};
const RecordDesc kRoot{"XafAuditFile", kRootFields};

// A missing field and an empty one look the same in the result. Where the difference matters,
// callers use `audit_text` itself or one of the two optional readers below.
std::string text_of(const Record& r, std::string_view field) {
  const auto* t = audit_text(r, field);
  return t ? *t : std::string();
}

// Blank counts as absent: " NL " gives "NL", while a field of spaces alone gives nullopt, just as
// a missing one does.
std::optional<std::string> optional_trimmed(const Record& r, std::string_view field) {
  const auto* t = audit_text(r, field);
  if (!t) return std::nullopt;
  auto trimmed = core::trim_unicode(*t);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Unlike `optional_trimmed`, a field that is present but blank gives an empty string, not nullopt,
// so the result still shows that the element was there.
std::optional<std::string> optional_kept(const Record& r, std::string_view field) {
  const auto* t = audit_text(r, field);
  if (!t) return std::nullopt;
  return core::trim_unicode(*t);
}

// Null is allowed and gives an address with its parts left at their defaults, so a caller can pass
// the result of `record(...)` straight in.
core::Address address_of(const Record* a) {
  core::Address out;
  if (!a) return out;
  out.street = core::trim_unicode(text_of(*a, "streetname"));
  out.city = core::trim_unicode(text_of(*a, "city"));
  out.postal_code = core::trim_unicode(text_of(*a, "postalCode"));
  out.country = core::trim_unicode(text_of(*a, "country"));
  return out;
}

// Id and name are trimmed because bookings and opening items refer to a relation by custSupID,
// which is trimmed as well; untrimmed ids could fail to match.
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
  // Assigned only when the element is there, so a relation without a postal address keeps the
  // member's initial state instead of receiving a blank address.
  if (const auto* postal = r.record("postalAddress")) p.postal_address = address_of(postal);
  for (const auto& bank : r.list("bankAccount")) {
    // The account number is taken as the file has it, without trimming, while the bank code is
    // trimmed and may end up empty.
    p.bank_accounts.push_back({text_of(bank, "bankAccNr"), optional_kept(bank, "bankIdCd")});
  }
  return p;
}

// An unknown account type ends the import, whereas an unknown journal type is only warned about:
// there is no default here, since a wrong guess would move the account between balance sheet and
// profit and loss. The letter is compared exactly, so a lower-case "b" is refused.
ParsedAccount convert_account(const Record& r) {
  const auto type = text_of(r, "accTp");
  ParsedAccount a;
  if (type == "B") {
    a.account_type = core::AccountType::Balance;
  } else if (type == "P") {
    a.account_type = core::AccountType::ProfitLoss;
  } else {
    throw ApiError::import_error(fmt::format("Unknown account type '{}' for account {}", core::excerpt(type), core::excerpt(text_of(r, "accID"))));
  }
  a.id = core::trim_unicode(text_of(r, "accID"));
  a.description = core::trim_unicode(text_of(r, "accDesc"));
  return a;
}

ParsedVatCode convert_vat_code(const Record& r) {
  // The values are matched to the members by position, so their order here has to follow the order
  // of the members in ParsedVatCode.
  return {core::trim_unicode(text_of(r, "vatID")), core::trim_unicode(text_of(r, "vatDesc")),
          optional_trimmed(r, "vatToPayAccID"), optional_trimmed(r, "vatToClaimAccID")};
}

ParsedPeriod convert_period(const Record& r) {
  ParsedPeriod p;
  p.description = text_of(r, "periodDesc");
  p.start_date = parse_audit_date(text_of(r, "startDatePeriod"));
  p.end_date = parse_audit_date(text_of(r, "endDatePeriod"));
  // The dereference and the narrowing cast both rest on kPeriodFields declaring periodNumber as
  // Req and I32.
  p.number = static_cast<std::int32_t>(*r.number("periodNumber"));
  return p;
}

// A journal type outside the schema's list is read as a memorial journal,
// and `warnings` (when given) says so: packages use letters of their own.
ParsedJournal convert_journal(const Record& r, std::vector<std::string>* warnings) {
  // Z (sundry) and Y (payroll) are in the standard's list too; both are
  // memorial journals here.
  static const std::pair<std::string_view, core::JournalType> kTypes[] = {
      {"O", core::JournalType::Opening}, {"P", core::JournalType::Purchase}, {"S", core::JournalType::Sales},
      {"B", core::JournalType::Bank},    {"C", core::JournalType::Cash},     {"M", core::JournalType::Memorial},
      {"Z", core::JournalType::Memorial}, {"Y", core::JournalType::Memorial}};
  const auto type = text_of(r, "jrnTp");
  ParsedJournal j;
  j.id = core::trim_unicode(text_of(r, "jrnID"));
  j.description = core::trim_unicode(text_of(r, "desc"));
  // The first matching code wins and returns at once, so the lines after the loop run only for an
  // unlisted type. "Z" becomes a memorial journal silently; "X" becomes one too, but with a
  // warning.
  for (const auto& [code, value] : kTypes) {
    if (type == code) {
      j.journal_type = value;
      return j;
    }
  }
  j.journal_type = core::JournalType::Memorial;
  // `journal_of` passes null because it runs for each booking. Reporting there would repeat the
  // same warning as often as the journal has bookings.
  if (warnings) {
    warnings->push_back(fmt::format("Unknown journal type '{}' for journal {}: imported as a memorial journal",
                                    core::excerpt(type), core::excerpt(text_of(r, "jrnID"))));
  }
  return j;
}

// The journal of a booking being handed on: its id and type stand before
// its bookings, as the schema orders them.
ParsedJournal journal_of(const Record& r) {
  // `text_of` would turn a missing id or type into an empty string, and the type would then pass
  // as an unknown one and become memorial. Asking the record directly stops the import instead.
  // The message opens like those of `read_audit_tree`, so the user sees one kind of parse error.
  for (const auto* field : {"jrnID", "jrnTp"}) {
    if (r.text(field) == nullptr) throw ApiError::import_error(fmt::format("XAF parse error: missing field `{}`", field));
  }
  return convert_journal(r, nullptr);
}

// Amount and side of a booking line or an opening-balance line. Without
// amntTp (3.1 opening lines) the sign tells: a negative amount is credit.
void read_amount(const Record& l, ParsedLine& line) {
  // Trimmed before parsing, and captured by the lambda so that the error quotes exactly the text
  // that was parsed.
  const auto amount = core::trim_unicode(text_of(l, "amnt"));
  line.amount = parse_audit_decimal(amount, [&](const std::string& reason) {
    return fmt::format("Invalid amount '{}': {}", core::excerpt(amount), reason);
  });
  // Without amntTp the sign is used up in choosing the side, so the amount is stored without it:
  // "-12.50" becomes a credit of 12.50, and "12.50" a debit of 12.50.
  if (audit_text(l, "amntTp") == nullptr) {
    line.side = line.amount.is_negative() ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    line.amount = line.amount.abs();
    return;
  }
  // With amntTp the sign stays on the amount: "-12.50" with "D" is a debit of -12.50, not a
  // credit. `own_amount` needs that sign, so it must not be dropped here.
  const auto side = text_of(l, "amntTp");
  if (side == "D") {
    line.side = core::DebitCredit::Debit;
  } else if (side == "C") {
    line.side = core::DebitCredit::Credit;
  } else {
    throw ApiError::import_error(fmt::format("Unknown amount type '{}' on line {}", core::excerpt(side), core::excerpt(text_of(l, "nr"))));
  }
}

// A line's amount in its own currency, signed as its amount is. Writers
// differ: some give curAmnt the sign of amnt, some the sign of the side
// (a credit negative). The side is amntTp's either way, curAmnt only the
// size; a sign neither reading allows, or nothing beside an amount,
// is a fault of the file.
template <class Where>
core::Decimal own_amount(const core::Decimal& cur, const ParsedLine& line, const Where& where) {
  const bool credit = line.side == core::DebitCredit::Credit;
  // Zero beside zero is accepted and gives zero; only a zero next to a real amount is refused.
  if (cur.is_zero() && !line.amount.is_zero()) {
    throw ApiError::import_error(fmt::format("The file's {} states curAmnt {} beside amnt {}: no amount in its own "
                                             "currency",
                                             where(), cur.to_string(), line.amount.to_string()));
  }
  // A credit of 100 with curAmnt -110 fits the side reading and gives 110. A credit of -100 with
  // curAmnt 110 fits it too and gives -110. A debit of 100 with curAmnt -110 fits neither and is
  // refused.
  const bool negative = line.amount.is_negative();
  const bool as_amount = cur.is_zero() || cur.is_negative() == negative;
  const bool as_side = cur.is_zero() || cur.is_negative() == (negative != credit);
  // On a debit both readings expect the same sign, while on a credit they expect opposite ones, so
  // one of them holds whatever the sign is. Only a debit can therefore fail this test.
  if (!as_amount && !as_side) {
    throw ApiError::import_error(fmt::format("The file's {} states curAmnt {} on a {} of amnt {}: its sign "
                                             "contradicts the side",
                                             where(), cur.to_string(), credit ? "credit" : "debit",
                                             line.amount.to_string()));
  }
  // Whichever reading matched, the size comes from curAmnt and the sign from amnt, so both amounts
  // of a line point the same way.
  return negative ? -cur.abs() : cur.abs();
}

// Line numbers as the file gives them when they are distinct integers;
// otherwise ("1:1", "1-1", a repeat) the lines in file order, from 1.
void number_lines(std::vector<ParsedLine>& lines, const std::vector<Record>& records) {
  std::unordered_set<std::int64_t> seen;
  bool as_given = true;
  for (std::size_t i = 0; i < records.size() && as_given; ++i) {
    const auto nr = audit_integer(text_of(records[i], "nr"));
    // `insert(...).second` is false for a number already seen, so a repeat ends the loop just as a
    // non-integer does.
    as_given = nr && seen.insert(*nr).second;
    if (as_given) lines[i].line_nr = *nr;
  }
  if (as_given) return;
  // Overwrites the numbers the loop above had already set. For 10, 20, 10 the first two are stored
  // as given, the repeat is found, and the lines end up as 1, 2, 3.
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i].line_nr = static_cast<std::int64_t>(i) + 1;
}

// `ordinal`: the booking's place in the file, its number when its own `nr`
// is no integer (the number is not kept by the import).
ParsedTransaction convert_transaction(const Record& r, const std::string& journal_id, std::int64_t ordinal) {
  ParsedTransaction t;
  // The number as the file writes it, kept beside the integer one; the curAmnt errors below use it
  // to name the booking.
  t.file_nr = core::trim_unicode(text_of(r, "nr"));
  t.number = audit_integer(t.file_nr).value_or(ordinal);
  t.date = parse_audit_date(text_of(r, "trDt"));
  const auto& records = r.list("trLine");
  for (const auto& l : records) {
    ParsedLine line;
    // Has to come before `own_amount` further down, which reads the side and amount set here.
    read_amount(l, line);
    line.effective_date = parse_audit_date(text_of(l, "effDate"));
    line.account_id = core::trim_unicode(text_of(l, "accID"));
    line.description = core::trim_unicode(text_of(l, "desc"));
    line.doc_ref = optional_trimmed(l, "docRef");
    line.relation_id = optional_trimmed(l, "custSupID");
    line.invoice_ref = optional_trimmed(l, "invRef");
    // A line may carry several vat elements; the code and percentage are taken from the first.
    // Without any, both members keep their initial state.
    if (const auto& vats = l.list("vat"); !vats.empty()) {
      line.vat_id = optional_trimmed(vats.front(), "vatID");
      line.vat_percent = core::Decimal::try_parse(core::trim_unicode(text_of(vats.front(), "vatPerc")));
    }
    if (const auto* currency = l.record("currency")) {
      line.cur_code = audit_currency(text_of(*currency, "curCode"), "curCode");
      const auto amount = core::trim_unicode(text_of(*currency, "curAmnt"));
      // Two callables go in: the first words the error for text that is no decimal, the second
      // names the booking and line when the sign or a zero is refused.
      line.cur_amount = own_amount(parse_audit_decimal(amount, [&](const std::string& reason) {
        return fmt::format("Invalid curAmnt '{}': {}", core::excerpt(amount), reason);
      }), line, [&] {
        // With journal "VRK" and number "17" the message names booking "VRK 17"; when the journal
        // id is blank it names "17" alone.
        const auto booking = journal_id.empty() ? t.file_nr : journal_id + " " + t.file_nr;
        return fmt::format("booking {}, line {}", core::excerpt(booking), core::excerpt(text_of(l, "nr")));
      });
    }
    t.lines.push_back(std::move(line));
  }
  // Runs after the loop, once `t.lines` has an entry for each record, since it fills in line
  // numbers by index.
  number_lines(t.lines, records);
  t.description = core::trim_unicode(text_of(r, "desc"));
  t.period_number = static_cast<std::int32_t>(*r.number("periodNumber"));
  t.journal_id = journal_id;
  return t;
}

// Dated by its own date, else by the header's start of the year.
ParsedOpeningBalance convert_opening_balance(const Record& r, const Record& header, std::int32_t fiscal_year) {
  ParsedOpeningBalance out;
  // `dated` is set only in this branch, so a reader of the result can tell a date the opening
  // balance states itself from one borrowed from the header or the fiscal year.
  if (const auto* date = audit_text(r, "opBalDate")) {
    out.date = parse_audit_date(*date);
    out.dated = true;
  } else if (const auto start = core::trim_unicode(text_of(header, "startDate")); !start.empty()) {
    out.date = parse_audit_date(start);
  } else {
    // `from_ymd` yields no date for a year it cannot represent; the default date then stands in,
    // so this step does not throw.
    out.date = core::Date::from_ymd(fiscal_year, 1, 1).value_or(core::Date{});
  }
  out.description = core::trim_unicode(text_of(r, "opBalDesc"));
  const auto& records = r.list("obLine");
  for (const auto& l : records) {
    ParsedLine line;
    read_amount(l, line);
    line.account_id = core::trim_unicode(text_of(l, "accID"));
    // Opening lines have no date of their own in the table, so each takes the date settled above.
    // That is why the date is worked out before the lines.
    line.effective_date = out.date;
    out.lines.push_back(std::move(line));
    // `number_lines` may replace the numbers with 1, 2, 3, after which obLineNr would no longer
    // find its line. This list keeps the file's own numbers, at the same index as `lines`.
    out.line_nrs.push_back(core::trim_unicode(text_of(l, "nr")));
  }
  number_lines(out.lines, records);
  if (const auto* subledgers = r.record("obSubledgers")) {
    for (const auto& ledger : subledgers->list("obSubledger")) {
      for (const auto& l : ledger.list("obSbLine")) {
        // A scratch line, used only so that items follow the same rules for sign and side as
        // booking lines; just its amount and side are kept.
        ParsedLine amount;
        read_amount(l, amount);
        const auto date = [&](const char* field) -> std::optional<core::Date> {
          if (const auto* text = audit_text(l, field)) return parse_audit_date(*text);
          return std::nullopt;
        };
        // Filled by position, so the order must follow the members of the item type. Both numbers
        // are trimmed in the same way as `line_nrs`.
        out.items.push_back({core::trim_unicode(text_of(l, "nr")), core::trim_unicode(text_of(l, "obLineNr")),
                             amount.amount, amount.side, optional_trimmed(l, "custSupID"),
                             optional_trimmed(l, "invRef"), date("invDt"), date("invDueDt")});
      }
    }
  }
  return out;
}

// The totals and line count a block states, each absent when left out.
DeclaredTotals declared_totals(const Record& block) {
  DeclaredTotals out;
  if (const auto* debit = audit_text(block, "totalDebit")) {
    out.total_debit =
        parse_audit_decimal(*debit, [](const std::string& reason) { return "Invalid totalDebit: " + reason; });
  }
  if (const auto* credit = audit_text(block, "totalCredit")) {
    out.total_credit =
        parse_audit_decimal(*credit, [](const std::string& reason) { return "Invalid totalCredit: " + reason; });
  }
  out.lines_count = block.number("linesCount");
  return out;
}

// Bytes that are not UTF-8, decoded as the prolog declares into a
// temporary file a window at a time (the upload may be large).
std::shared_ptr<core::TempFile> decode_declared(core::MappedRange& text) {
  try {
    auto file = std::make_shared<core::TempFile>("xaf");
    std::ofstream out(file->path(), std::ios::binary);
    // Each window is 1,048,576 bytes. Once its decoded text is written, the source before `done`
    // is released, so a large upload need not stay in memory as a whole.
    core::decode_xml_text(text.view(), std::size_t{1} << 20, [&](std::string_view utf8, std::size_t done) {
      out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
      text.release_before(done);
    });
    out.close();
    // Checked after `close`, as buffered bytes may reach the disk only then; a full disk could
    // otherwise leave a truncated file that looks complete.
    if (!out) throw std::runtime_error("write failed");
    return file;
  } catch (const core::XmlEncodingError& e) {
    // Bytes that do not fit the declared encoding are a fault of the file and become an import
    // error. Anything else, such as the failed write above, is reported as a storage error by the
    // next handler, which is why this one stands first.
    throw ApiError::import_error(std::string("Failed to read XAF file: ") + e.what());
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("decode upload: ") + e.what());
  }
}

// The XAF version whose namespace the file declares as its default one.
std::optional<std::string_view> declared_version(core::MappedRange& text) {
  static constexpr std::pair<std::string_view, std::string_view> kVersions[] = {{"3.2", kXaf32Namespace},
                                                                                {"3.1", kXaf31Namespace}};
  for (const auto& [version, ns] : kVersions) {
    // The match is literal: double quotes, no spaces around the equals sign and no prefix. 3.2 is
    // tried first, so it wins if both namespaces occur. The returned view points at a string
    // literal and stays valid.
    if (core::find_in_mapped(text, fmt::format("xmlns=\"{}\"", ns)) != std::string_view::npos) return version;
  }
  return std::nullopt;
}

// Bookings are converted and handed on while the tree is being read; journals, header, master data
// and opening balance are converted afterwards from the finished tree. During the callbacks `out`
// therefore has its format version but not yet its header, accounts or relations.
ParsedAuditFile read_xaf3(core::MappedRange& text, const TransactionSink& sink) {
  const auto version = declared_version(text);
  if (!version) {
    throw ApiError::import_error(
        fmt::format("Not a valid XAF 3.2 file: missing namespace declaration '{}'", kXaf32Namespace));
  }

  // The element tables name elements by their local names, so the default
  // namespace needs no rewriting of the text.
  ParsedAuditFile out;
  out.format_version = std::string(*version);
  const Record root =
      read_audit_tree(text, kRoot, kTransaction, "XAF parse error: ", [&](const Record& journal_record, Record&& t) {
        const auto journal = journal_of(journal_record);
        // One more than the count of bookings so far becomes the ordinal, which replaces a booking
        // number that is no integer.
        hand_on_booking(out, sink, journal, convert_transaction(t, journal.id, out.transaction_count + 1));
      });
  for (const auto& j : root.record("company")->record("transactions")->list("journal")) {
    // The same journals went through `journal_of` during reading, without warnings. This second
    // conversion fills the list and reports each unknown type once per journal.
    out.journals.push_back(convert_journal(j, &out.warnings));
  }
  const Record& header = *root.record("header");
  const Record& company = *root.record("company");
  // The checked year is used again below, as the last resort for dating the opening balance.
  out.header.fiscal_year = checked_fiscal_year(*header.number("fiscalYear"));
  out.header.start_date = text_of(header, "startDate");
  out.header.end_date = text_of(header, "endDate");
  // Amounts are in the header's currency, euro when it names none.
  out.header.cur_code = audit_currency(text_of(header, "curCode"), "curCode");
  if (out.header.cur_code.empty()) out.header.cur_code = "EUR";
  out.header.date_created = text_of(header, "dateCreated");
  out.header.software_desc = text_of(header, "softwareDesc");
  out.header.software_version = text_of(header, "softwareVersion");
  out.company_ident = text_of(company, "companyIdent");
  out.company_name = text_of(company, "companyName");
  out.tax_registration_country = text_of(company, "taxRegistrationCountry");
  out.tax_reg_ident = text_of(company, "taxRegIdent");
  if (const auto* relations = company.record("customersSuppliers")) {
    for (const auto& r : relations->list("customerSupplier")) out.relations.push_back(convert_relation(r));
  }
  // generalLedger is declared Req, hence no null test, whereas the VAT codes and periods below are
  // Opt and leave their lists empty when absent.
  for (const auto& a : company.record("generalLedger")->list("ledgerAccount")) out.accounts.push_back(convert_account(a));
  if (const auto* vat_codes = company.record("vatCodes")) {
    for (const auto& v : vat_codes->list("vatCode")) out.vat_codes.push_back(convert_vat_code(v));
  }
  if (const auto* periods = company.record("periods")) {
    for (const auto& p : periods->list("period")) out.periods.push_back(convert_period(p));
  }
  if (const auto* transactions = company.record("transactions")) {
    out.declared = declared_totals(*transactions);
  }
  if (const auto* opening = company.record("openingBalance")) {
    // Needs the header's fiscal year, so it has to stay after the header has been converted.
    out.opening_balance = convert_opening_balance(*opening, header, out.header.fiscal_year);
    out.declared_opening = declared_totals(*opening);
  }
  return out;
}

}  // namespace

ParsedAuditFile parse_xaf3_auditfile(core::MappedRange& text, const TransactionSink& sink) {
  // Text that is valid UTF-8 is read in place, without a temporary copy; only other files go
  // through `decode_declared`.
  if (core::is_valid_utf8_mapped(text)) return read_xaf3(text, sink);
  // Must be declared before `utf8`: locals are destroyed in reverse order, so the mapping goes
  // before the last owner of the temporary file does.
  const auto decoded = decode_declared(text);
  core::MappedRange utf8 = map_upload(core::whole_file(decoded->path()));
  return read_xaf3(utf8, sink);
}

}  // namespace morvinta::xaf
