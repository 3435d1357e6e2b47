// POST "/api/v1/peppol/upload": a UBL invoice or credit note read into a
// purchase-booking proposal. Nothing is stored.
#include "modules/documents/handlers.hpp"

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "formats/ubl_reader.hpp"
#include "http/app_state.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "http/records/writer.hpp"
#include "modules/documents/records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::documents {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;


Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_date(const std::optional<core::Date>& d) { return d ? Json(d->to_string()) : Json(nullptr); }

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

}  // namespace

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

Response upload_peppol_invoice(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = q.company_id.value_or("default");
  require_permission(ctx, company, "mailbox.read");
  const auto& app = ctx.app();
  if (app.action_limiter->hit(rate_limit_client_key(ctx.request.headers), "peppol_upload")) {
    throw ApiError::rate_limited("error.peppol.rate_limited");
  }
  MultipartReader form(ctx.request, kPeppolBodyLimit);
  std::optional<std::string> text;
  std::optional<std::string> filename;
  for (;;) {
    std::optional<PartHead> part;
    try {
      part = form.next_part();
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("multipart: ") + e.what());
    }
    if (!part) break;
    if (part->name != "file") continue;
    try {
      text = core::utf8_lossy(form.content());
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("upload: ") + e.what());
    }
    filename = part->filename;
  }
  if (!text) throw ApiError::validation("error.peppol.no_file");
  formats::ParsedUblInvoice inv;
  try {
    inv = formats::parse_ubl_invoice(*text);
  } catch (const formats::UblParseError& e) {
    // The reason travels as a parameter of its own.
    throw ApiError::validation("error.peppol.parse|reason=" + error_param(e.what()));
  }

  auto& pool = *app.pool;
  std::optional<Relation> match;
  if (inv.supplier_vat_id) {
    match = find_relation(pool, "SELECT id, name FROM relations WHERE company_id = ?1 AND tax_ident = ?2 LIMIT 1",
                          company, *inv.supplier_vat_id);
  }
  if (!match) {
    match = find_relation(pool, "SELECT id, name FROM relations WHERE company_id = ?1 AND lower(name) = lower(?2) LIMIT 1",
                          company, inv.supplier_name);
  }

  const std::string debit_account = storage::get_setting(pool, company, "default_debit_account", "44999");
  const std::string vat_account = storage::get_setting(pool, company, "default_vat_input_account", "15030");
  const std::string creditor_account = storage::get_setting(pool, company, "default_creditor_account", "16000");
  const std::string side = inv.is_credit_note ? "Credit" : "Debit";
  const std::string other = inv.is_credit_note ? "Debit" : "Credit";
  Json lines = Json::array();
  int nr = 1;
  for (const auto& l : inv.lines) {
    Json line;
    line["line_nr"] = nr++;
    line["account_id"] = debit_account;
    line["description"] = l.description;
    line["amount"] = l.net_amount.to_string();
    line["debit_credit"] = side;
    line["vat_percent"] = l.vat_percent ? Json(l.vat_percent->to_string()) : Json(nullptr);
    lines.push_back(std::move(line));
  }
  if (inv.tax_amount > core::Decimal(0)) {
    Json line;
    line["line_nr"] = nr++;
    line["account_id"] = vat_account;
    line["description"] = "BTW voorbelasting";
    line["amount"] = inv.tax_amount.to_string();
    line["debit_credit"] = side;
    lines.push_back(std::move(line));
  }
  {
    Json line;
    line["line_nr"] = nr++;
    line["account_id"] = creditor_account;
    line["description"] = "Crediteur: " + inv.supplier_name;
    line["amount"] = inv.payable_amount.to_string();
    line["debit_credit"] = other;
    line["relation_id"] = match ? Json(match->id) : Json(nullptr);
    line["invoice_ref"] = inv.invoice_id;
    lines.push_back(std::move(line));
  }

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
  draft["journal_id_suggestion"] = "INK";
  draft["description"] = std::string(inv.is_credit_note ? "Creditnota" : "Factuur") + ": " + inv.supplier_name +
                         " \u2014 " + inv.invoice_id;
  draft["date"] = optional_date(inv.issue_date);
  draft["due_date"] = optional_date(inv.due_date);
  draft["lines"] = std::move(lines);
  reply["draft"] = std::move(draft);
  reply["raw_xml"] = std::move(*text);
  return Response::json(reply);
}

}  // namespace morvinta::documents
