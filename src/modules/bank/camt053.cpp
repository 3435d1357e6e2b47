// CAMT.053 statements through the XML record reader: the record tables
// below name every element read; everything else is skipped.
#include <unordered_map>

#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"
#include "core/xml_encoding.hpp"
#include "core/xml_reader.hpp"
#include "formats/xml_records.hpp"
#include "modules/bank/account_numbers.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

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

extern const RecordDesc kParty, kPartyIdent, kOtherId, kPartyAccount, kAccountId, kAgent, kFinInst, kRelatedParties, kRelatedAgents,
    kCreditorRef, kStructured, kUnstructured, kRemittance, kTxDetails, kEntryDetails, kDomain, kTxCode, kDate, kAmount, kEntry, kBalanceCode,
    kBalanceType, kBalance, kOwner, kAccount, kStatement, kContainer, kDocument;

// A party names itself (up to version .07) or wraps its name in Pty (from
// .08 on); name_of requires one of the two.
const FieldDesc kPartyIdentFields[] = {{"Nm", ValueKind::Text, Req}};
const RecordDesc kPartyIdent{"CamtPartyIdentification", kPartyIdentFields};
const FieldDesc kPartyFields[] = {{"Nm", ValueKind::Text, Opt}, {"Pty", ValueKind::Record, Opt, &kPartyIdent}};
const RecordDesc kParty{"CamtParty", kPartyFields};
// An account is known by its IBAN or, at banks that give none, by another
// identification (Othr/Id).
const FieldDesc kOtherIdFields[] = {{"Id", ValueKind::Text, Req}};
const RecordDesc kOtherId{"CamtOtherId", kOtherIdFields};
const FieldDesc kAccountIdFields[] = {{"IBAN", ValueKind::Text, Opt}, {"Othr", ValueKind::Record, Opt, &kOtherId}};
const RecordDesc kAccountId{"CamtAccountId", kAccountIdFields};
const FieldDesc kPartyAccountFields[] = {{"Id", ValueKind::Record, Opt, &kAccountId}};
const RecordDesc kPartyAccount{"CamtPartyAccount", kPartyAccountFields};
const FieldDesc kFinInstFields[] = {{"BIC", ValueKind::Text, Opt, nullptr, "BICFI"}};
const RecordDesc kFinInst{"CamtFinInst", kFinInstFields};
const FieldDesc kAgentFields[] = {{"FinInstnId", ValueKind::Record, Opt, &kFinInst}};
const RecordDesc kAgent{"CamtAgent", kAgentFields};
const FieldDesc kRelatedPartiesFields[] = {
    {"Dbtr", ValueKind::Record, Opt, &kParty},          {"Cdtr", ValueKind::Record, Opt, &kParty},
    {"DbtrAcct", ValueKind::Record, Opt, &kPartyAccount}, {"CdtrAcct", ValueKind::Record, Opt, &kPartyAccount},
    {"DbtrAgt", ValueKind::Record, Opt, &kAgent},         {"CdtrAgt", ValueKind::Record, Opt, &kAgent},
};
const RecordDesc kRelatedParties{"CamtRelatedParties", kRelatedPartiesFields};
// The parties' banks, where the banks write them (some write them beside
// the parties instead).
const FieldDesc kRelatedAgentsFields[] = {
    {"DbtrAgt", ValueKind::Record, Opt, &kAgent},
    {"CdtrAgt", ValueKind::Record, Opt, &kAgent},
};
const RecordDesc kRelatedAgents{"CamtRelatedAgents", kRelatedAgentsFields};
const FieldDesc kCreditorRefFields[] = {{"Ref", ValueKind::Text, Opt}};
const RecordDesc kCreditorRef{"CamtCreditorRef", kCreditorRefFields};
const FieldDesc kStructuredFields[] = {{"CdtrRefInf", ValueKind::Record, Opt, &kCreditorRef}};
const RecordDesc kStructured{"CamtStructured", kStructuredFields};
// Banks split a long remittance text over several Ustrd elements.
const FieldDesc kUnstructuredFields[] = {{"$text", ValueKind::Text, Opt}};
const RecordDesc kUnstructured{"CamtUnstructured", kUnstructuredFields};
const FieldDesc kRemittanceFields[] = {{"Ustrd", ValueKind::List, Empty, &kUnstructured},
                                       {"Strd", ValueKind::Record, Opt, &kStructured}};
const RecordDesc kRemittance{"CamtRemittance", kRemittanceFields};
const FieldDesc kTxDetailsFields[] = {
    {"RltdPties", ValueKind::Record, Opt, &kRelatedParties},
    {"RltdAgts", ValueKind::Record, Opt, &kRelatedAgents},
    {"RmtInf", ValueKind::Record, Opt, &kRemittance},
};
const RecordDesc kTxDetails{"CamtTransactionDetails", kTxDetailsFields};
const FieldDesc kEntryDetailsFields[] = {{"TxDtls", ValueKind::List, Empty, &kTxDetails}};
const RecordDesc kEntryDetails{"CamtEntryDetails", kEntryDetailsFields};
const FieldDesc kDomainFields[] = {{"Cd", ValueKind::Text, Req}};
const RecordDesc kDomain{"CamtDomain", kDomainFields};
const FieldDesc kTxCodeFields[] = {{"Domn", ValueKind::Record, Opt, &kDomain}};
const RecordDesc kTxCode{"CamtBankTxCode", kTxCodeFields};
// A date, or a date and time (usual in later versions): one of the two.
const FieldDesc kDateFields[] = {{"Dt", ValueKind::Text, Opt}, {"DtTm", ValueKind::Text, Opt}};
const RecordDesc kDate{"CamtDate", kDateFields};
const FieldDesc kAmountFields[] = {{"$text", ValueKind::Text, Req}, {"@Ccy", ValueKind::Text, Opt}};
const RecordDesc kAmount{"CamtAmount", kAmountFields};
const FieldDesc kEntryFields[] = {
    {"Amt", ValueKind::Record, Req, &kAmount},
    {"CdtDbtInd", ValueKind::Text, Req},
    {"BookgDt", ValueKind::Record, Req, &kDate},
    {"ValDt", ValueKind::Record, Opt, &kDate},
    {"AcctSvcrRef", ValueKind::Text, Opt},
    {"BkTxCd", ValueKind::Record, Opt, &kTxCode},
    {"NtryDtls", ValueKind::Record, Opt, &kEntryDetails},
    {"AddtlNtryInf", ValueKind::Text, Opt},
};
const RecordDesc kEntry{"CamtEntry", kEntryFields};
const FieldDesc kBalanceCodeFields[] = {{"Cd", ValueKind::Text, Opt}};
const RecordDesc kBalanceCode{"CamtBalanceCode", kBalanceCodeFields};
const FieldDesc kBalanceTypeFields[] = {{"CdOrPrtry", ValueKind::Record, Req, &kBalanceCode}};
const RecordDesc kBalanceType{"CamtBalanceType", kBalanceTypeFields};
// The balance's side is kept: a debit balance is a negative amount.
const FieldDesc kBalanceFields[] = {
    {"Tp", ValueKind::Record, Req, &kBalanceType},
    {"Amt", ValueKind::Record, Req, &kAmount},
    {"CdtDbtInd", ValueKind::Text, Opt},
};
const RecordDesc kBalance{"CamtBalance", kBalanceFields};
const FieldDesc kOwnerFields[] = {{"Nm", ValueKind::Text, Req}};
const RecordDesc kOwner{"CamtOwner", kOwnerFields};
const FieldDesc kAccountFields[] = {
    {"Id", ValueKind::Record, Req, &kAccountId},
    {"Ownr", ValueKind::Record, Opt, &kOwner},
    {"Ccy", ValueKind::Text, Opt},
};
const RecordDesc kAccount{"CamtAccount", kAccountFields};
const FieldDesc kStatementFields[] = {
    {"Acct", ValueKind::Record, Req, &kAccount},
    {"Bal", ValueKind::List, Empty, &kBalance},
    {"Ntry", ValueKind::List, Empty, &kEntry},
};
const RecordDesc kStatement{"CamtStatement", kStatementFields};
const FieldDesc kContainerFields[] = {{"Stmt", ValueKind::List, Empty, &kStatement}};
const RecordDesc kContainer{"CamtContainer", kContainerFields};
const FieldDesc kDocumentFields[] = {{"BkToCstmrStmt", ValueKind::Record, Req, &kContainer}};
const RecordDesc kDocument{"CamtDocument", kDocumentFields};

constexpr std::string_view kCamt053Namespace = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.";

[[noreturn]] void parse_error(const std::string& message) {
  throw ApiError::import_error("CAMT.053 parse error: " + message);
}

// A camt.052 report or any other ISO 20022 message is refused by its
// namespace before its records are read.
void require_statement_namespace(std::string_view text) {
  try {
    core::xml::Reader reader(text);
    for (auto ev = reader.next(); ev.kind != core::xml::EventKind::Eof; ev = reader.next()) {
      if (ev.kind != core::xml::EventKind::Start) continue;
      const auto ns = reader.namespace_uri(core::xml::prefix_of(ev.name));
      if (ns && !ns->starts_with(kCamt053Namespace)) {
        parse_error(fmt::format("not a CAMT.053 document (namespace '{}')", *ns));
      }
      return;
    }
  } catch (const core::xml::XmlError& e) {
    parse_error(e.message());
  }
}

const std::string* text_of(const Record* record, std::string_view field) {
  return record ? record->text(field) : nullptr;
}

// The IBAN of an account identification, else its other identification.
const std::string* account_number(const Record* id) {
  if (!id) return nullptr;
  if (const std::string* iban = id->text("IBAN")) return iban;
  return text_of(id->record("Othr"), "Id");
}

// Nm of a party, or Pty/Nm.
const std::string* name_of(const Record* party) {
  if (!party) return nullptr;
  if (const std::string* name = party->text("Nm")) return name;
  if (const Record* ident = party->record("Pty")) return ident->text("Nm");
  parse_error("missing field `Nm`");
}

std::optional<std::string> optional_copy(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A currency the file names (`where`: its element): three capital letters
// of ISO 4217, or the file is refused rather than any text passing for one.
std::string currency_of(const std::string& text, std::string_view where) {
  std::string code = core::trim_ascii(text);
  if (!core::is_currency_code(code)) {
    throw ApiError::import_error(
        fmt::format("Invalid currency '{}' in {}: not an ISO 4217 currency code", core::excerpt(text), where));
  }
  return code;
}

CreditDebit side_of(const std::string& indicator) {
  if (indicator == "CRDT") return CreditDebit::Credit;
  if (indicator == "DBIT") return CreditDebit::Debit;
  throw ApiError::import_error(
      fmt::format("Invalid credit/debit indicator '{}': expected CRDT or DBIT", core::excerpt(indicator)));
}

// The first balance of the type; a balance the file gives is read or the
// file refused, never shown as some other figure.
std::optional<core::Decimal> balance_amount(const std::vector<Record>& balances, std::string_view code) {
  for (const auto& bal : balances) {
    const std::string* cd = text_of(bal.record("Tp")->record("CdOrPrtry"), "Cd");
    if (!cd || *cd != code) continue;
    const std::string amount_text = core::trim_ascii(*bal.record("Amt")->text("$text"));
    core::Decimal amount;
    try {
      amount = core::Decimal::parse(amount_text);
    } catch (const std::exception& ex) {
      throw ApiError::import_error(fmt::format("Invalid balance '{}' ({}): {}", core::excerpt(amount_text), code, ex.what()));
    }
    if (const std::string* ind = bal.text("CdtDbtInd")) {
      if (side_of(*ind) == CreditDebit::Debit) amount = -amount;
    }
    return amount;
  }
  return std::nullopt;
}

// The date of a BookgDt or ValDt: its Dt, else the date part of its DtTm.
std::string date_text(const Record& date) {
  if (const std::string* dt = date.text("Dt")) return core::trim_ascii(*dt);
  if (const std::string* dt_tm = date.text("DtTm")) return core::trim_ascii(*dt_tm).substr(0, 10);
  parse_error("missing field `Dt`");
}

BankEntry read_entry(const Record& ntry) {
  BankEntry e;
  const std::string amount_text = core::trim_ascii(*ntry.record("Amt")->text("$text"));
  try {
    e.amount = core::Decimal::parse(amount_text);
  } catch (const std::exception& ex) {
    throw ApiError::import_error(fmt::format("Invalid amount '{}': {}", core::excerpt(amount_text), ex.what()));
  }
  if (const std::string* ccy = ntry.record("Amt")->text("@Ccy")) e.amount_currency = currency_of(*ccy, "Ntry/Amt");
  e.credit_debit = side_of(*ntry.text("CdtDbtInd"));
  const std::string booked = date_text(*ntry.record("BookgDt"));
  try {
    e.date = core::Date::parse(booked);
  } catch (const core::DateError& ex) {
    throw ApiError::import_error(fmt::format("Invalid date '{}': {}", core::excerpt(booked), ex.what()));
  }
  if (const Record* val = ntry.record("ValDt")) e.value_date = core::Date::try_parse(date_text(*val));
  e.entry_id = optional_copy(ntry.text("AcctSvcrRef"));
  if (const Record* code = ntry.record("BkTxCd")) e.transaction_type = optional_copy(text_of(code->record("Domn"), "Cd"));

  const Record* details = nullptr;
  if (const Record* dtls = ntry.record("NtryDtls"); dtls && !dtls->list("TxDtls").empty()) {
    details = &dtls->list("TxDtls").front();
  }
  std::optional<std::string> remittance;
  if (details) {
    // The counterparty is the other side of the money: who paid a credit,
    // who was paid by a debit. Some banks name only one party whatever the
    // direction: when the side the direction names is not given at all, the
    // other side is the counterparty.
    bool debtor = e.credit_debit == CreditDebit::Credit;
    const Record* parties = details->record("RltdPties");
    if (parties) {
      const auto given = [&](bool debtor_side) {
        return parties->record(debtor_side ? "Dbtr" : "Cdtr") || parties->record(debtor_side ? "DbtrAcct" : "CdtrAcct");
      };
      if (!given(debtor) && given(!debtor)) debtor = !debtor;
      const std::string* debtor_name = name_of(parties->record("Dbtr"));
      const std::string* creditor_name = name_of(parties->record("Cdtr"));
      e.counterparty_name = optional_copy(debtor ? debtor_name : creditor_name);
      if (const Record* acct = parties->record(debtor ? "DbtrAcct" : "CdtrAcct")) {
        // In the form the other readers give it; a text that is no account
        // names none.
        if (const std::string* number = account_number(acct->record("Id"))) {
          e.counterparty_iban = statement_account(*number);
        }
      }
    }
    // The counterparty's bank: among the related agents, else beside the
    // parties.
    const char* agent = debtor ? "DbtrAgt" : "CdtrAgt";
    for (const Record* holder : {details->record("RltdAgts"), parties}) {
      const Record* found = holder ? holder->record(agent) : nullptr;
      if (const std::string* bic = found ? text_of(found->record("FinInstnId"), "BIC") : nullptr) {
        e.counterparty_bic = *bic;
        break;
      }
    }
    if (const Record* rmt = details->record("RmtInf")) {
      // Several texts are one remittance, joined by a space.
      for (const Record& part : rmt->list("Ustrd")) {
        const std::string* piece = part.text("$text");
        if (!piece || piece->empty()) continue;
        if (!remittance) {
          remittance = *piece;
        } else {
          remittance->append(" ").append(*piece);
        }
      }
      if (const Record* strd = rmt->record("Strd")) e.reference = optional_copy(text_of(strd->record("CdtrRefInf"), "Ref"));
    }
  }
  if (remittance && !remittance->empty()) {
    e.description = *remittance;
  } else if (const std::string* info = ntry.text("AddtlNtryInf")) {
    e.description = *info;
  }
  return e;
}

}  // namespace

StatementHeads read_camt053_statement(std::string_view bytes, const core::Date& today, StatementSink& sink) {
  // The XML declaration decides, as an XML reader reads it (ISO-8859-1 is
  // common); a document that declares no encoding is judged as every
  // uploaded text is.
  std::string decoded;
  std::string_view text = bytes;
  const auto refuse = [&](const core::TextEncodingVerdict& verdict) {
    throw ApiError::import_error("Failed to read CAMT.053 file: stream did not contain valid UTF-8 (" +
                                 encoding_refusal(bytes, verdict) + ")");
  };
  const auto declared = core::find_xml_encoding(bytes);
  if (!declared) {
    const core::TextEncodingVerdict verdict = core::judge_text_encoding(bytes);
    if (verdict.encoding == core::TextEncoding::Windows1252) {
      decoded = core::cp1252_file_to_utf8(bytes);
      text = decoded;
      sink.read_as(kWindows1252);
    } else if (verdict.encoding != core::TextEncoding::Utf8) {
      refuse(verdict);
    }
  } else if (!core::declares_utf8(*declared) || !core::is_valid_utf8(bytes)) {
    // (A document declared UTF-8 that is not is refused below.)
    sink.read_as(core::declares_windows_1252(*declared) ? kWindows1252 : std::string_view());
    try {
      decoded = core::xml_text_as_utf8(bytes);
    } catch (const core::XmlEncodingError& e) {
      if (core::declares_utf8(*declared)) refuse({core::TextEncoding::DamagedUtf8, core::first_invalid_utf8(bytes)});
      std::string reason = std::string("Failed to read CAMT.053 file: ") + e.what();
      if (e.at) reason += " (" + byte_refusal(bytes, *e.at, declared->name) + ")";
      throw ApiError::import_error(reason);
    }
    text = decoded;
  }
  // Text that is no XML at all (an MT940 or CSV file sent as CAMT.053) is
  // refused as such, without quoting it.
  if (!looks_like_xml_document(text)) parse_error("the file is not an XML document");
  require_statement_namespace(text);

  // Entries are handed on one at a time with the statement read so far. A
  // statement is known by the address of its field table, which stays put
  // while the document is read (records move, their tables do not).
  struct Run {
    std::size_t number = 0;
    std::optional<core::Date> from, to;
  };
  std::unordered_map<const void*, Run> runs;
  const void* current = nullptr;
  std::size_t next_run = 0;
  // Lines read before their statement's account (not the schema's order)
  // wait for the end of the document, and all lines after them too.
  std::vector<std::pair<const void*, BankEntry>> waiting;
  const auto hand_on = [&](const void* key, const std::string& iban, BankEntry&& e) {
    const OwnAccount own(iban);
    if (key != current) {
      runs[key].number = next_run++;
      current = key;
    }
    Run& run = runs[key];
    // A line that names only the company's own account (some banks name
    // one party whatever the direction) names no counterparty.
    if (e.counterparty_iban && own.names(*e.counterparty_iban)) {
      e.counterparty_iban.reset();
      e.counterparty_bic.reset();
      e.counterparty_name.reset();
    }
    if (!run.from || e.date < *run.from) run.from = e.date;
    if (!run.to || e.date > *run.to) run.to = e.date;
    sink.line(run.number, own, std::move(e));
  };
  const auto iban_of = [](const Record& acct) {
    const std::string* number = account_number(acct.record("Id"));
    return number ? *number : std::string();
  };

  formats::RecordReadOptions options;
  options.honour_nil = false;
  options.hand_on_items_of = &kEntry;
  options.on_item_in = [&](const Record& holder, Record&& ntry) {
    const void* key = holder.fields.data();
    BankEntry e = read_entry(ntry);
    const Record* acct = holder.record("Acct");
    if (!waiting.empty() || !acct) {
      waiting.emplace_back(key, std::move(e));
      return;
    }
    hand_on(key, iban_of(*acct), std::move(e));
  };
  Record doc;
  try {
    doc = formats::read_records(text, kDocument, options);
  } catch (const formats::RecordError& e) {
    parse_error(e.what());
  }
  const auto& statements = doc.record("BkToCstmrStmt")->list("Stmt");
  // A group header alone is no statement: refused rather than read as an
  // empty file that would look like a month without payments.
  if (statements.empty()) parse_error("missing field `Stmt` (the file holds no statement)");
  if (!waiting.empty()) {
    std::unordered_map<const void*, std::string> ibans;
    for (const auto& stmt : statements) ibans[stmt.fields.data()] = iban_of(*stmt.record("Acct"));
    for (auto& [key, e] : waiting) hand_on(key, ibans[key], std::move(e));
  }

  StatementHeads out;
  out.file.source_format = SourceFormat::Camt053;
  for (const auto& stmt : statements) {
    BankStatement s;
    const Record* acct = stmt.record("Acct");
    s.account_iban = iban_of(*acct);
    s.account_name = optional_copy(text_of(acct->record("Ownr"), "Nm"));
    const auto& balances = stmt.list("Bal");
    // Without an account currency, the currency the balances are given in.
    for (const auto& bal : balances) {
      if (const std::string* code = bal.record("Amt")->text("@Ccy")) currency_of(*code, "Bal/Amt");
    }
    const std::string* ccy = acct->text("Ccy");
    if (ccy) (void)currency_of(*ccy, "Acct/Ccy");
    if (!ccy && !balances.empty()) ccy = balances.front().record("Amt")->text("@Ccy");
    if (ccy) s.currency = core::trim_ascii(*ccy);
    s.currency_given = ccy != nullptr;
    auto opening = balance_amount(balances, "OPBD");
    if (!opening) opening = balance_amount(balances, "PRCD");
    const auto closing = balance_amount(balances, "CLBD");
    s.opening_balance = opening.value_or(core::Decimal{});
    s.closing_balance = closing.value_or(core::Decimal{});
    s.opening_balance_given = opening.has_value();
    s.closing_balance_given = closing.has_value();
    std::optional<std::size_t> run;
    if (const auto found = runs.find(stmt.fields.data()); found != runs.end()) {
      run = found->second.number;
      s.from_date = found->second.from;
      s.to_date = found->second.to;
    }
    if (!s.to_date) s.to_date = today;
    out.file.statements.push_back(std::move(s));
    out.runs.push_back(run);
  }
  return out;
}

bool looks_like_xml_document(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  const auto first = content.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  content.remove_prefix(first);
  if (content.starts_with("<?xml") || content.starts_with("<!--")) return true;
  // A root element: "<" and a name (a letter, "_", or a letter beyond ASCII).
  if (content.size() < 2 || content[0] != '<') return false;
  const auto c = static_cast<unsigned char>(content[1]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

BankStatementFile parse_camt053_statement(std::string_view bytes, const core::Date& today) {
  CollectingSink sink;
  auto heads = read_camt053_statement(bytes, today, sink);
  return sink.finish(std::move(heads));
}

}  // namespace morvinta::bank
