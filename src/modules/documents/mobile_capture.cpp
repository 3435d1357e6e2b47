// POST "/api/v1/mobile-capture": a receipt photographed on the road, kept as
// a pending mailbox message in folder "MOBILE" with the file as its one
// attachment, and the typed hints beside it.
#include "modules/documents/handlers.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/file_signature.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "modules/documents/records.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/mailbox_repo.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::documents {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;


// Filled by read_form and then only read. The defaults stand for what the form leaves out: a
// capture without a currency counts as "EUR", while the optional hints stay empty and are stored
// as null.
struct Capture {
  std::string data;
  bool has_file = false;
  std::string filename = "bon.jpg";
  std::string content_type = "application/octet-stream";
  std::optional<std::string> amount, category, receipt_date, notes;
  std::string currency = "EUR";
  std::optional<std::string> captured_by;
};

// "Some(\"...\")" or "None", the way the audit details show an optional.
std::string optional_debug(const std::optional<std::string>& value) {
  // Some("None") and None stay apart, so a typed word "None" cannot be mistaken for a missing
  // value in the audit details.
  if (!value) return "None";
  std::string out = "Some(\"";
  // Read as unsigned, because with a signed char each byte of a multi-byte UTF-8 letter would be
  // negative, pass the c < 0x20 test and be escaped instead of copied.
  for (unsigned char c : *value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\")";
}

// Walks the parts in the order sent and fills cap. A broken part head or file body ends the
// request with an import error, while an unreadable text field is passed over. Nothing is stored
// here, so a throw at any point leaves no trace in the database.
void read_form(RequestContext& ctx, Capture& cap) {
  MultipartReader form(ctx.request, kCaptureBodyLimit);
  for (;;) {
    std::optional<PartHead> part;
    try {
      part = form.next_part();
    } catch (const MultipartError& e) {
      throw ApiError::import_error(std::string("upload error: ") + e.what());
    }
    if (!part) break;
    const std::string name = part->name.value_or("");
    if (name == "file" || name == "image" || name == "photo") {
      // One receipt per capture: a second file would be glued onto the first.
      if (cap.has_file) throw ApiError::validation("error.mobile_capture.multiple_files");
      if (part->filename) cap.filename = *part->filename;
      // Runs before the name is used anywhere, since the name goes on into the message and the
      // reply.
      core::refuse_nul(cap.filename);
      if (part->content_type) cap.content_type = *part->content_type;
      std::string_view bytes;
      try {
        bytes = form.content();
      } catch (const MultipartError& e) {
        throw ApiError::import_error(std::string("read error: ") + e.what());
      }
      // Judged on the declared type, or on the "application/octet-stream" default when the part
      // names none. That default is on the allowed list, so an untyped part gets through here and
      // is decided by its signature below.
      if (!is_capture_content_type_allowed(cap.content_type)) {
        throw ApiError::validation("error.mobile_capture.bad_content_type");
      }
      // This limit is for the file alone; kCaptureBodyLimit, given to the reader above, is a
      // separate one.
      if (bytes.size() > kMaxCaptureBytes) throw ApiError::validation("error.mobile_capture.too_large");
      // An empty file part does not set has_file, so a form may send one and still deliver the
      // real receipt in a later part. If none follows, data stays empty and upload_mobile_capture
      // refuses the request.
      if (!bytes.empty()) {
        // The declared type is the client's word; the bytes must be a
        // picture or a PDF.
        if (!core::signature_media_type(bytes)) throw ApiError::validation("error.mobile_capture.bad_content_type");
        cap.has_file = true;
      }
      cap.data = std::string(bytes);
      continue;
    }
    // Stays null for "currency" and for unknown names; the text of an unknown field is read and
    // then dropped.
    std::optional<std::string>* slot = nullptr;
    if (name == "amount") slot = &cap.amount;
    if (name == "category") slot = &cap.category;
    if (name == "receipt_date") slot = &cap.receipt_date;
    if (name == "notes") slot = &cap.notes;
    std::string value;
    try {
      value = core::trim_unicode(form.text());
    } catch (const MultipartError&) {
      continue;  // a text that cannot be read counts as empty
    }
    // A blank field changes nothing: the currency keeps "EUR" and a hint keeps what an earlier
    // part gave it. When a field is repeated, the last non-blank value wins.
    if (value.empty()) continue;
    if (name == "currency") {
      // Raises ASCII letters only, so "eur" becomes "EUR" and other bytes stay as they are. The
      // result is not checked against a list of currencies.
      for (auto& c : value) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      cap.currency = value;
    } else if (slot) {
      *slot = value;
    }
  }
}

// Amount "12.50" with category "Fuel" gives "Mobile capture 12.50 EUR (Fuel)". The currency shows
// only beside an amount; with neither hint the subject is just "Mobile capture".
std::string capture_subject(const Capture& cap) {
  std::string subject = "Mobile capture";
  if (cap.amount) subject += " " + *cap.amount + " " + cap.currency;
  if (cap.category) subject += " (" + *cap.category + ")";
  return subject;
}

}  // namespace

bool is_capture_content_type_allowed(std::string_view content_type) {
  // Lower-cased first, so "IMAGE/JPEG" passes. Images match on the prefix, but the other two must
  // match in full: "application/pdf; name=x" is refused.
  const std::string lower = core::ascii_lower(content_type);
  if (lower.empty()) return false;
  return lower.rfind("image/", 0) == 0 || lower == "application/pdf" || lower == "application/octet-stream";
}

Response upload_mobile_capture(RequestContext& ctx) {
  const auto& app = ctx.app();
  // Comes before the form is read, so a client over its limit is turned away without its upload
  // being parsed.
  app.action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "mobile_capture",
      "error.mobile_capture.rate_limited");
  const auto q = ctx.query<CompanyQuery>();
  const std::string company = ctx.company();
  Capture cap;
  cap.captured_by = session_user_from_header(app, ctx.request.headers);
  read_form(ctx, cap);
  // Catches both a form without a file part and one whose file was empty.
  if (cap.data.empty()) throw ApiError::validation("error.mobile_capture.no_file");

  // Read once, so received_at and the wanted number name the same moment.
  const auto now = core::now();
  const std::int64_t now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Declared outside the lambda because the reply needs it after the transaction has ended.
  std::int64_t message_id = 0;
  storage::with_storage_errors([&] {
    auto conn = app.pool->acquire();
    storage::WriteTransaction tx(conn);
    // The capture time names the message; two captures in one millisecond
    // take the next free number instead of colliding.
    storage::UploadedMessage message;
    message.company_id = company;
    message.folder = "MOBILE";
    message.source = "imap";
    // Without a session user the sender reads "mobile", while captured_by in the hint row below
    // stays null, so the two cases can still be told apart.
    message.sender = cap.captured_by.value_or("mobile");
    message.subject = capture_subject(cap);
    message.received_at = core::format_sqlite_utc(now);
    message.wanted_uid = now_ms;
    message.filename = cap.filename;
    message.content_type = cap.content_type;
    message.bytes = cap.data;
    // Must come first: the hint row and the audit row both refer to the id it returns.
    message_id = storage::insert_uploaded_message(conn, message);
    {
      // The block ends the statement's life before the audit row is written and the transaction
      // commits.
      storage::CachedQuery hint(conn,
                                "INSERT INTO mobile_captures (mailbox_message_id, company_id, amount, currency, category, "
                                "receipt_date, notes, captured_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      hint->bind(1, message_id);
      hint->bind(2, company);
      storage::bind_optional(*hint, 3, cap.amount);
      hint->bind(4, cap.currency);
      storage::bind_optional(*hint, 5, cap.category);
      storage::bind_optional(*hint, 6, cap.receipt_date);
      storage::bind_optional(*hint, 7, cap.notes);
      storage::bind_optional(*hint, 8, cap.captured_by);
      hint->exec();
    }
    // The capture's own audit row, stored with it or not at all.
    storage::AuditRow row;
    row.company_id = company;
    row.action = "mobile_capture";
    row.entity_type = "mailbox_message";
    row.entity_id = std::to_string(message_id);
    // Reads like: amount=Some("12.50") category=None bytes=48211.
    row.details = "amount=" + optional_debug(cap.amount) + " category=" + optional_debug(cap.category) +
                  " bytes=" + std::to_string(cap.data.size());
    storage::append_change_audit(conn, row);
    tx.commit();
  });

  Json reply;
  reply["status"] = "saved";
  reply["mailbox_message_id"] = message_id;
  // Sent back as the text that was typed, not as a JSON number; nothing here parses the amount.
  reply["amount"] = cap.amount ? Json(*cap.amount) : Json(nullptr);
  reply["currency"] = cap.currency;
  reply["category"] = cap.category ? Json(*cap.category) : Json(nullptr);
  reply["filename"] = cap.filename;
  reply["bytes"] = cap.data.size();
  return Response::json(reply);
}

}  // namespace morvinta::documents
