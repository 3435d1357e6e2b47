#include "modules/documents/einvoice.hpp"

#include "books/base_amounts.hpp"
#include "books/booking_dates.hpp"
#include "core/encoding.hpp"
#include "core/iso_codes.hpp"
#include "core/text.hpp"
#include "http/records/writer.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::documents {

namespace {

using core::Decimal;
using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_date(const std::optional<core::Date>& d) { return d ? Json(d->to_string()) : Json(nullptr); }
Json optional_decimal(const std::optional<Decimal>& d) { return d ? Json(d->to_string()) : Json(nullptr); }

// One line of the parsed invoice, written as the invoice gave it: decimals
// as their text with every fractional digit, no VAT percent as null.
struct PeppolInvoiceLineItem : formats::UblInvoiceLine {
  static constexpr std::string_view record_name = "PeppolInvoiceLineItem";
  static constexpr auto record_fields() {
    using L = formats::UblInvoiceLine;
    return std::make_tuple(http::records::field("line_id", &L::line_id),
                           http::records::field("description", &L::description),
                           http::records::field("quantity", &L::quantity),
                           http::records::field("net_amount", &L::net_amount),
                           http::records::field("vat_percent", &L::vat_percent));
  }
};

// One file embedded in the invoice; its content stays the base64 text the
// invoice carries.
struct PeppolAttachmentItem : formats::UblAttachment {
  static constexpr std::string_view record_name = "PeppolAttachmentItem";
  static constexpr auto record_fields() {
    using A = formats::UblAttachment;
    return std::make_tuple(http::records::field("filename", &A::filename),
                           http::records::field("mime_code", &A::mime_code),
                           http::records::field("data_base64", &A::data_base64));
  }
};

// Each parsed element under its record's table, in the invoice's order.
template <class Item, class Parsed>
std::vector<Item> items_of(const std::vector<Parsed>& parsed) {
  std::vector<Item> out;
  out.reserve(parsed.size());
  for (const auto& element : parsed) out.push_back({element});
  return out;
}

struct Relation {
  std::string id, name;
};

// The first relation found by the query, or none (a failing query too).
std::optional<Relation> find_relation(storage::Pool& pool, const std::string& sql, const std::string& company,
                                      const std::string& value) {
  try {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn, sql);
    q->bind(1, company);
    q->bind(2, value);
    if (q->executeStep()) return Relation{q->getColumn(0).getString(), q->getColumn(1).getString()};
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Json parsed_ubl_invoice_to_json(const formats::ParsedUblInvoice& inv) {
  Json out;
  out["invoice_id"] = inv.invoice_id;
  out["is_credit_note"] = inv.is_credit_note;
  out["issue_date"] = optional_date(inv.issue_date);
  out["due_date"] = optional_date(inv.due_date);
  out["currency"] = inv.currency;
  out["supplier_name"] = inv.supplier_name;
  out["supplier_vat_id"] = optional_text(inv.supplier_vat_id);
  out["supplier_reg_number"] = optional_text(inv.supplier_reg_number);
  out["buyer_reference"] = optional_text(inv.buyer_reference);
  out["payable_amount"] = inv.payable_amount.to_string();
  out["tax_exclusive_amount"] = inv.tax_exclusive_amount.to_string();
  out["tax_amount"] = inv.tax_amount.to_string();
  out["note"] = optional_text(inv.note);
  out["lines"] = http::records::to_json(items_of<PeppolInvoiceLineItem>(inv.lines));
  return out;
}

// Builds the proposal lines and keeps the two sides' totals. Amounts are
// signed in the invoice's own sense: positive is the side an invoice books
// them on (costs and VAT debit, the creditor credit); a credit note turns
// every side round.
class DraftLines {
 public:
  explicit DraftLines(bool credit_note)
      : debit_side_(credit_note ? "Credit" : "Debit"), credit_side_(credit_note ? "Debit" : "Credit") {}

  // A cost-side line (expense, allowance, charge, VAT, rounding).
  Json& cost(const std::string& account, const std::string& description, const Decimal& signed_amount) {
    return add(account, description, signed_amount, true);
  }
  // A creditor-side line (the amount payable, the prepaid amount).
  Json& owed(const std::string& account, const std::string& description, const Decimal& signed_amount) {
    return add(account, description, signed_amount, false);
  }
  // Cost side minus creditor side, in the invoice's sense; none once a sum
  // has left the decimal range.
  std::optional<Decimal> difference() const { return difference_; }
  Json take() { return std::move(lines_); }

 private:
  Json& add(const std::string& account, const std::string& description, const Decimal& amount, bool cost_side) {
    // A negative amount is booked on the other side: a draft line never
    // carries a negative amount.
    const bool flipped = amount.is_negative();
    Json line;
    line["line_nr"] = nr_++;
    line["account_id"] = account;
    line["description"] = description;
    line["amount"] = (amount.is_sign_negative() ? amount.abs() : amount).to_string();
    line["debit_credit"] = cost_side != flipped ? debit_side_ : credit_side_;
    if (difference_) difference_ = cost_side ? difference_->checked_add(amount) : difference_->checked_sub(amount);
    lines_.push_back(std::move(line));
    return lines_.back();
  }

  std::string debit_side_, credit_side_;
  Json lines_ = Json::array();
  int nr_ = 1;
  std::optional<Decimal> difference_ = Decimal();
};

std::string labelled(const char* label, const std::optional<std::string>& text) {
  if (!text) return label;
  const std::string trimmed = core::trim_ascii(*text);
  return trimmed.empty() ? std::string(label) : std::string(label) + ": " + trimmed;
}

// One warning of the reply: what it is about, in words, and its figures.
Json warning(const std::string& code, const std::string& message) {
  Json w;
  w["code"] = code;
  w["message"] = message;
  return w;
}

// The document's own totals held against each other by the European norm's
// rules (EN 16931, BR-CO-10, -13, -15 and -16), where the document states
// the totals they compare. Each contradiction is one warning naming the
// rule, the total stated and the total its parts make.
Json totals_warnings(const formats::ParsedUblInvoice& inv) {
  Json out = Json::array();
  const auto check = [&](const char* rule, const char* label, const Decimal& stated, std::optional<Decimal> computed) {
    if (!computed || stated == *computed) return;
    Json w = warning(rule, std::string(label) + " " + stated.to_string() + " wijkt af van " + computed->to_string() +
                               " (" + rule + ")");
    w["stated"] = stated.to_string();
    w["computed"] = computed->to_string();
    out.push_back(std::move(w));
  };
  std::optional<Decimal> lines = Decimal();
  for (const auto& l : inv.lines) {
    if (lines) lines = lines->checked_add(l.net_amount);
  }
  std::optional<Decimal> adjusted = lines;  // the lines with the document's allowances and charges
  for (const auto& a : inv.allowance_charges) {
    if (adjusted) adjusted = a.is_charge ? adjusted->checked_add(a.amount) : adjusted->checked_sub(a.amount);
  }
  if (inv.line_extension_amount) {
    check("BR-CO-10", "Som van de regels", *inv.line_extension_amount, lines);
    std::optional<Decimal> exclusive = *inv.line_extension_amount;
    for (const auto& a : inv.allowance_charges) {
      if (exclusive) exclusive = a.is_charge ? exclusive->checked_add(a.amount) : exclusive->checked_sub(a.amount);
    }
    check("BR-CO-13", "Totaal zonder btw", inv.tax_exclusive_amount, exclusive);
  }
  if (inv.tax_inclusive_amount) {
    check("BR-CO-15", "Totaal met btw", *inv.tax_inclusive_amount,
          inv.tax_exclusive_amount.checked_add(inv.tax_amount));
  }
  // Without a stated total with VAT, the one the lines make.
  std::optional<Decimal> payable = inv.tax_inclusive_amount;
  if (!payable && adjusted) payable = adjusted->checked_add(inv.tax_amount);
  if (payable) payable = payable->checked_sub(inv.prepaid_amount);
  if (payable) payable = payable->checked_add(inv.payable_rounding_amount);
  check("BR-CO-16", "Te betalen bedrag", inv.payable_amount, payable);
  return out;
}

// A document in another currency than the books' is drafted in its own
// currency with each line's base amount at the rate of its issue date, the
// cents that rounding leaves on the creditor line so that both sides agree
// in the base currency too. Without a rate the draft keeps the currency, has
// no rate and is flagged: booked as it stands it is refused, never taken at
// par.
void draft_in_currency(storage::Pool& pool, const std::string& company, const formats::ParsedUblInvoice& inv,
                       Json& draft, Json& warnings) {
  const std::string base = journal::base_currency(pool, company);
  const std::string currency = core::trim_ascii(inv.currency);
  draft["currency"] = currency.empty() ? base : currency;
  draft["exchange_rate"] = nullptr;
  if (currency.empty() || currency == base) return;
  std::optional<Decimal> rate;
  if (inv.issue_date) rate = journal::rate_to_base(pool, currency, base, inv.issue_date->to_string());
  if (!rate) {
    const std::string day = inv.issue_date ? inv.issue_date->to_string() : std::string("(geen factuurdatum)");
    Json w = warning("currency.rate_not_found", "Geen wisselkoers " + currency + "/" + base + " op " + day +
                                                    ": voer een koers in voordat u boekt; de factuur wordt niet als " +
                                                    base + " geboekt");
    w["currency"] = currency;
    w["date"] = inv.issue_date ? Json(inv.issue_date->to_string()) : Json(nullptr);
    warnings.push_back(std::move(w));
    return;
  }
  auto& lines = draft["lines"];
  std::vector<Decimal> bases;
  Decimal debit, credit;
  for (const auto& line : lines) {
    const auto product = Decimal::parse(line["amount"].get<std::string>()).checked_mul(*rate);
    if (!product) return;  // beyond the decimal range: the booking route refuses it
    bases.push_back(product->round_dp(2));
    (line["debit_credit"] == "Debit" ? debit : credit) += bases.back();
  }
  if (bases.empty()) return;
  const bool last_debit = lines.back()["debit_credit"] == "Debit";
  bases.back() += last_debit ? credit - debit : debit - credit;
  for (std::size_t i = 0; i < bases.size(); ++i) lines[i]["base_amount"] = bases[i].to_string();
  draft["exchange_rate"] = rate->to_string();
}

// A draft proposes what can be booked: amounts in the places the currency
// has (EUR cents). A document amount below that (a payable 242.005) is
// rounded half to even, a difference the rounding leaves between the sides
// goes on a line of its own on the rounding account, and a warning lists
// every amount rounded with its document figure.
void draft_in_cents(Json& lines, const std::string& currency, const std::string& rounding_account, Json& warnings) {
  if (!core::is_currency_code(currency)) return;
  const int digits = core::currency_minor_digits(currency);
  if (digits < 0) return;
  const auto places = static_cast<std::uint32_t>(digits);
  Json rounded = Json::array();
  std::optional<Decimal> debit = Decimal(), credit = Decimal();
  Json kept = Json::array();
  for (Json line : lines) {
    const auto amount = Decimal::try_parse(line["amount"].get<std::string>());
    if (!amount) return;
    const Decimal in_cents = amount->round_dp(places);
    if (in_cents != *amount) {
      rounded.push_back({{"line_nr", line["line_nr"]},
                         {"description", line["description"]},
                         {"amount", amount->to_string()},
                         {"drafted", in_cents.to_string()}});
      // A line of less than a cent (a difference of 0.005) proposes nothing.
      if (in_cents.is_zero()) continue;
      line["amount"] = in_cents.to_string();
    }
    auto& side = line["debit_credit"] == "Debit" ? debit : credit;
    side = side->checked_add(in_cents);
    // Beyond the decimal range nothing can be balanced: the lines stay as written.
    if (!side) return;
    kept.push_back(std::move(line));
  }
  if (rounded.empty()) return;
  lines = std::move(kept);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i]["line_nr"] = static_cast<int>(i) + 1;
  if (*debit != *credit) {
    const auto gap = debit->checked_sub(*credit);
    if (!gap) return;
    Json line;
    line["line_nr"] = static_cast<int>(lines.size()) + 1;
    line["account_id"] = rounding_account;
    line["description"] = "Afronding op centen";
    line["amount"] = gap->abs().to_string();
    line["debit_credit"] = *debit > *credit ? "Credit" : "Debit";
    lines.push_back(std::move(line));
  }
  Json w = warning("amounts.rounded_to_cents", "Bedragen met meer decimalen dan " + currency +
                                                   " heeft zijn in het voorstel afgerond op " + std::to_string(digits) +
                                                   " decimalen");
  w["lines"] = std::move(rounded);
  warnings.push_back(std::move(w));
}

}  // namespace

Json einvoice_draft_lines(const formats::ParsedUblInvoice& inv, const EinvoiceAccounts& accounts,
                          const std::optional<std::string>& relation_id) {
  DraftLines draft(inv.is_credit_note);
  for (const auto& l : inv.lines) {
    draft.cost(accounts.expense, l.description, l.net_amount)["vat_percent"] = optional_decimal(l.vat_percent);
  }
  for (const auto& a : inv.allowance_charges) {
    const std::string description = labelled(a.is_charge ? "Toeslag" : "Korting", a.reason);
    draft.cost(accounts.expense, description, a.is_charge ? a.amount : -a.amount)["vat_percent"] =
        optional_decimal(a.vat_percent);
  }
  if (!inv.tax_amount.is_zero()) draft.cost(accounts.vat_input, "BTW voorbelasting", inv.tax_amount);
  if (!inv.payable_rounding_amount.is_zero()) {
    draft.cost(accounts.rounding, "Afronding", inv.payable_rounding_amount);
  }
  // What the payable and prepaid amounts leave over once the lines are in:
  // the document's own totals do not agree with its lines. (Amounts beyond
  // the decimal range cannot be balanced; their lines stay as written.)
  std::optional<Decimal> rest = draft.difference();
  if (rest) rest = rest->checked_sub(inv.payable_amount);
  if (rest) rest = rest->checked_sub(inv.prepaid_amount);
  if (rest && !rest->is_zero()) draft.cost(accounts.rounding, "Verschil met factuurtotaal", -*rest);
  if (!inv.prepaid_amount.is_zero()) {
    auto& line = draft.owed(accounts.creditor, "Vooruitbetaald: " + inv.supplier_name, inv.prepaid_amount);
    line["relation_id"] = optional_text(relation_id);
    line["invoice_ref"] = nullptr;
  }
  auto& creditor = draft.owed(accounts.creditor, "Crediteur: " + inv.supplier_name, inv.payable_amount);
  creditor["relation_id"] = optional_text(relation_id);
  creditor["invoice_ref"] = inv.invoice_id;
  return draft.take();
}

// The journal a purchase invoice is proposed in: the company's INKOOP, as
// the chart templates name it, else its first purchase journal; none when
// it keeps no purchase journal, so that what is proposed is one it holds.
std::optional<std::string> purchase_journal(storage::Pool& pool, const std::string& company) {
  return storage::with_storage_errors([&]() -> std::optional<std::string> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT id FROM journals WHERE company_id = ?1 AND journal_type = 'Purchase' "
                           "ORDER BY id <> 'INKOOP', id LIMIT 1");
    q->bind(1, company);
    if (!q->executeStep()) return std::nullopt;
    return q->getColumn(0).getString();
  });
}

Json einvoice_proposal(storage::Pool& pool, const std::string& company, const formats::ParsedUblInvoice& inv,
                       const std::optional<std::string>& filename, std::string raw_xml) {
  std::optional<Relation> match;
  if (inv.supplier_vat_id) {
    match = find_relation(pool, "SELECT id, name FROM relations WHERE company_id = ?1 AND tax_ident = ?2 LIMIT 1",
                          company, *inv.supplier_vat_id);
  }
  if (!match) {
    match = find_relation(pool, "SELECT id, name FROM relations WHERE company_id = ?1 AND lower(name) = lower(?2) LIMIT 1",
                          company, inv.supplier_name);
  }

  EinvoiceAccounts accounts;
  accounts.expense = storage::get_setting(pool, company, "default_debit_account", "44999");
  accounts.vat_input = storage::get_setting(pool, company, "default_vat_input_account", "15030");
  accounts.creditor = storage::get_setting(pool, company, "default_creditor_account", "16000");
  accounts.rounding = storage::get_setting(pool, company, "default_rounding_account", accounts.expense);

  Json reply;
  reply["filename"] = optional_text(filename);
  reply["document_type"] = inv.is_credit_note ? "credit_note" : "invoice";
  reply["extracted"] = parsed_ubl_invoice_to_json(inv);
  reply["matched_relation"] = match ? Json{{"id", match->id}, {"name", match->name}} : Json(nullptr);
  if (match) {
    reply["new_relation_suggestion"] = nullptr;
  } else {
    Json suggestion;
    suggestion["name"] = inv.supplier_name;
    suggestion["vat_number"] = optional_text(inv.supplier_vat_id);
    suggestion["coc_number"] = optional_text(inv.supplier_reg_number);
    suggestion["kind"] = "creditor";
    reply["new_relation_suggestion"] = std::move(suggestion);
  }
  reply["attachments"] = http::records::to_json(items_of<PeppolAttachmentItem>(inv.attachments));
  Json draft;
  draft["journal_id_suggestion"] = optional_text(purchase_journal(pool, company));
  draft["description"] = std::string(inv.is_credit_note ? "Creditnota" : "Factuur") + ": " + inv.supplier_name +
                         " \u2014 " + inv.invoice_id;
  draft["date"] = optional_date(inv.issue_date);
  draft["due_date"] = optional_date(inv.due_date);
  // The year and period that hold the date, where the company keeps one
  // open: booked as proposed, the draft lands where its date lies.
  const auto period = inv.issue_date ? storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    return books::open_period_holding(lease, company, *inv.issue_date);
  })
                                     : std::nullopt;
  draft["fiscal_year"] = period ? Json(period->fiscal_year) : Json(nullptr);
  draft["period_number"] = period ? Json(period->period_number) : Json(nullptr);
  draft["lines"] = einvoice_draft_lines(inv, accounts, match ? std::optional(match->id) : std::nullopt);
  Json warnings = totals_warnings(inv);
  const std::string currency = core::trim_ascii(inv.currency);
  draft_in_cents(draft["lines"], currency.empty() ? journal::base_currency(pool, company) : currency, accounts.rounding,
                 warnings);
  draft_in_currency(pool, company, inv, draft, warnings);
  reply["draft"] = std::move(draft);
  reply["warnings"] = std::move(warnings);
  reply["raw_xml"] = std::move(raw_xml);
  return reply;
}

bool may_be_einvoice_file(std::string_view content_type, std::string_view filename, std::string_view bytes) {
  // Senders label UBL files as they please (application/octet-stream, no
  // name at all): what the content opens with decides as well.
  if (core::saved_unicode_form(bytes.substr(0, 512)).form != core::SavedForm::Plain) return true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const auto first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '<') return true;
  std::string type = core::ascii_lower(content_type);
  if (const auto semicolon = type.find(';'); semicolon != std::string::npos) type.resize(semicolon);
  type = core::trim_ascii(type);
  if (type == "application/xml" || type == "text/xml" ||
      (type.size() > 4 && type.compare(type.size() - 4, 4, "+xml") == 0)) {
    return true;
  }
  const std::string name = core::ascii_lower(filename);
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

std::string einvoice_text(std::string_view bytes) {
  try {
    if (auto text = core::saved_text_as_utf8(bytes)) return core::utf8_lossy(*text);
  } catch (const core::UnreadUnicodeForm& e) {
    throw formats::UblParseError(formats::UblParseError::Kind::Xml, e.what());
  }
  return core::utf8_lossy(bytes);
}

std::optional<formats::ParsedUblInvoice> read_einvoice(std::string_view bytes) {
  try {
    return formats::parse_ubl_invoice(einvoice_text(bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace morvinta::documents
