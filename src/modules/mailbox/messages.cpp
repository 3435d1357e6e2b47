// The stored mail of a company: the list, one attachment, dismissal, and
// processing of a message's attachments by the OCR service.
#include "modules/mailbox/handlers.hpp"

#include "core/api_error.hpp"
#include "core/encoding.hpp"
#include "http/app_state.hpp"
#include "http/download_names.hpp"
#include "http/errors.hpp"
#include "http/guards.hpp"
#include "http/records/rows.hpp"
#include "http/route_helpers.hpp"
#include "modules/documents/einvoice.hpp"
#include "modules/documents/ocr_engines.hpp"
#include "modules/mailbox/records.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::mailbox {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Updates by id alone, with no check of the company, so the caller must already have proved that
// the message belongs to it, as process_mailbox_message does with its first query.
void set_status(storage::Pool& pool, std::int64_t id, const std::string& status,
                const std::optional<std::string>& error) {
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    // Two statements, so that only a call with an error text touches error_message. The third bind
    // below follows the same condition, because the shorter statement has no ?3.
    storage::CachedQuery q(conn, error ? "UPDATE mailbox_messages SET status = ?2, error_message = ?3 WHERE id = ?1"
                                       : "UPDATE mailbox_messages SET status = ?2 WHERE id = ?1");
    q->bind(1, id);
    q->bind(2, status);
    if (error) q->bind(3, *error);
    q->exec();
    tx.commit();
  });
}

// One item per attachment that reads as a UBL invoice or credit note, in
// attachment order: its file name and the proposal the e-invoice upload gives.
Json read_einvoice_items(storage::Pool& pool, const std::string& company,
                         const std::vector<documents::OcrBatchItem>& batch, const std::vector<std::string>& types) {
  // batch and types are parallel: index i must mean the same attachment in both. An empty array is
  // the answer for "no e-invoice here", and process_mailbox_message then goes on to OCR.
  Json items = Json::array();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // The check on type, name and bytes comes first and spares other files the parse. A file that
    // passes it but does not read as an invoice is left out without an error.
    if (!documents::may_be_einvoice_file(types[i], batch[i].file_name, batch[i].bytes)) continue;
    auto invoice = documents::read_einvoice(batch[i].bytes);
    if (!invoice) continue;
    Json item;
    item["filename"] = batch[i].file_name;
    item["einvoice"] = documents::einvoice_proposal(pool, company, *invoice, batch[i].file_name,
                                                    core::utf8_lossy(batch[i].bytes));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

// Hands back the company held by the context, not the requested text. Each handler here takes its
// company from this call and binds it in its SQL, which keeps one company's mail from another.
std::string mailbox_company(RequestContext& ctx, const std::optional<std::string>& requested) {
  ctx.require_resolved_company(requested);
  return ctx.company();
}

// Without a status the list shows "pending" messages, and "all" lifts the filter. Any other text
// is compared as it stands, so an unknown status gives an empty list, not an error.
Response list_mailbox_messages(RequestContext& ctx) {
  const auto q = ctx.query<CompanyStatusQuery>();
  const std::string company = mailbox_company(ctx, q.company_id);
  const std::string status = q.status.value_or("pending");
  Json items = Json::array();
  storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    const std::string columns =
        "SELECT id, imap_uid, folder, sender, subject, received_at, attachment_count, status, error_message, created_at "
        "FROM mailbox_messages WHERE company_id = ?1";
    storage::CachedQuery stmt(conn, status == "all" ? columns + " ORDER BY received_at DESC LIMIT 200"
                                                    : columns + " AND status = ?2 ORDER BY received_at DESC LIMIT 200");
    stmt->bind(1, company);
    // Must mirror the choice of statement above: the "all" form has no ?2, and binding a parameter
    // that does not exist is an SQLite error.
    if (status != "all") stmt->bind(2, status);
    items = http::records::to_json(http::records::map_rows<MailboxMessageRow>(*stmt));
  });
  Json reply;
  reply["items"] = std::move(items);
  reply["status_filter"] = status;
  return Response::json(reply);
}

// A message of another company matches no row and gets the same not-found answer as an id that
// does not exist. SQLite counts matched rows even when the value stays the same, so dismissing a
// message twice succeeds both times.
Response dismiss_mailbox_message(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::int64_t id = path_int64(ctx, "id");
  const std::string company = mailbox_company(ctx, q.company_id);
  const int changed = storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery stmt(conn, "UPDATE mailbox_messages SET status = 'dismissed' WHERE id = ?1 AND company_id = ?2");
    stmt->bind(1, id);
    stmt->bind(2, company);
    auto result = stmt->exec();
    tx.commit();
    return result;
  });
  if (changed == 0) throw ApiError::not_found("MailboxMessage", std::to_string(id));
  Json reply;
  reply["status"] = "dismissed";
  reply["id"] = id;
  return Response::json(reply);
}

Response download_mailbox_attachment(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::int64_t id = path_int64(ctx, "id");
  const std::string company = mailbox_company(ctx, q.company_id);
  // File name first, bytes second. It stays empty when no row matches, which becomes the not-found
  // answer after the lambda.
  std::optional<std::pair<std::string, std::string>> found;
  storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    // The attachment is tied to a company only through its message, hence the join: an attachment
    // id alone must not be enough to read the file.
    storage::CachedQuery stmt(conn,
                              "SELECT a.filename, a.bytes FROM mailbox_attachments a "
                              "JOIN mailbox_messages m ON m.id = a.message_id WHERE a.id = ?1 AND m.company_id = ?2");
    stmt->bind(1, id);
    stmt->bind(2, company);
    if (!stmt->executeStep()) return;
    const auto bytes = stmt->getColumn(1);
    // The blob pointer belongs to the statement's current row, so the bytes are copied into a
    // string while the statement is still alive.
    found.emplace(stmt->getColumn(0).getString(),
                  std::string(static_cast<const char*>(bytes.getBlob()), static_cast<std::size_t>(bytes.getBytes())));
  });
  if (!found) throw ApiError::not_found("MailboxAttachment", std::to_string(id));
  // A mailed file is served as what its bytes are, never as the type the
  // sender wrote on it.
  return stored_file_response(std::move(found->second), found->first);
}

// Loads the attachments, then takes the first of three ways that applies: nothing attached, at
// least one e-invoice, or OCR for the whole batch. Each way sets the stored status as well as the
// reply.
Response process_mailbox_message(RequestContext& ctx) {
  const auto q = ctx.query<CompanyQuery>();
  const std::int64_t id = path_int64(ctx, "id");
  const std::string company = mailbox_company(ctx, q.company_id);
  auto& pool = *ctx.app().pool;
  std::vector<documents::OcrBatchItem> batch;
  std::vector<std::string> types;  // per batch item
  // Everything needed is copied out in this block, so its connection is released before set_status
  // acquires one of its own and before the OCR call, which may take long.
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    {
      // Ownership is settled here, because the attachment query below asks by message id only.
      storage::CachedQuery stmt(conn, "SELECT 1 FROM mailbox_messages WHERE id = ?1 AND company_id = ?2");
      stmt->bind(1, id);
      stmt->bind(2, company);
      if (!stmt->executeStep()) throw ApiError::not_found("MailboxMessage", std::to_string(id));
    }
    storage::CachedQuery att(conn,
                             "SELECT filename, bytes, content_type FROM mailbox_attachments WHERE message_id = ?1 "
                             "ORDER BY id");
    att->bind(1, id);
    while (att->executeStep()) {
      const auto bytes = att->getColumn(1);
      batch.push_back({att->getColumn(0).getString(), std::string(static_cast<const char*>(bytes.getBlob()),
                                                                 static_cast<std::size_t>(bytes.getBytes()))});
      // Pushed for each row, with empty text when the type is not text (NULL, for instance), so
      // that types keeps step with batch.
      types.push_back(att->getColumn(2).isText() ? att->getColumn(2).getString() : std::string());
    }
  });
  Json reply;
  reply["status"] = "processed";
  reply["id"] = id;
  // A message without attachments counts as processed, and no OCR request is made for it. This
  // reply has no "succeeded" or "failed" key.
  if (batch.empty()) {
    set_status(pool, id, "processed", std::nullopt);
    reply["items"] = Json::array();
    reply["draft"] = nullptr;
    return Response::json(reply);
  }
  if (auto einvoices = read_einvoice_items(pool, company, batch, types); !einvoices.empty()) {
    // An e-invoice carries its own figures: it is read as an uploaded one
    // would be, and the files beside it (its printed copy) go to no OCR.
    set_status(pool, id, "processed", std::nullopt);
    // Draft and count are taken before the array is moved into the reply. With two e-invoices the
    // reply lists both and says succeeded 2, while the draft is that of the first.
    Json draft = einvoices.front()["einvoice"]["draft"];
    const auto read = einvoices.size();
    reply["items"] = std::move(einvoices);
    reply["succeeded"] = read;
    reply["failed"] = 0;
    reply["draft"] = std::move(draft);
    return Response::json(reply);
  }
  // The service address is the installation's: a company cannot send its
  // mail elsewhere.
  const std::string url =
      storage::get_setting(pool, "default", "kestrum_service_url", documents::kDefaultKestrumUrl);
  auto answer = documents::extract_text_via_kestrum(url, batch);
  if (auto* failure = std::get_if<documents::OcrError>(&answer)) {
    // Recording the error is secondary: if it throws an ApiError too, that is dropped so the
    // caller still gets the OCR failure thrown below.
    try {
      set_status(pool, id, "error", failure->text);
    } catch (const ApiError&) {
    }
    // An unreachable or failing reader is no fault of the books: the caller
    // is told so, with the reader's words, and may try again.
    throw ApiError::validation("error.mailbox.ocr_failed|reason=" + error_param(failure->text));
  }
  const auto& doc = std::get<nlohmann::json>(answer);
  // These defaults stand when the answer is not an object or lacks a key: an empty list and nulls,
  // not an error.
  Json items = Json::array();
  Json succeeded = nullptr;
  Json failed = nullptr;
  Json draft = nullptr;
  if (doc.is_object()) {
    if (doc.contains("items")) items = doc["items"];
    if (doc.contains("succeeded")) succeeded = doc["succeeded"];
    if (doc.contains("failed")) failed = doc["failed"];
    if (doc.contains("items") && doc["items"].is_array()) {
      for (const auto& item : doc["items"]) {
        // The first item with a "parsed" key settles the draft, even when its value is null. Items
        // [{error}, {parsed: A}, {parsed: B}] give A.
        if (item.is_object() && item.contains("parsed")) {
          if (!item["parsed"].is_null()) draft = item["parsed"];
          break;
        }
      }
    }
  }
  // Every item failed: the message did not get read, whatever the call said.
  const bool all_failed = succeeded.is_number() && succeeded.get<double>() == 0 && failed.is_number() &&
                          failed.get<double>() != 0;
  if (all_failed) {
    set_status(pool, id, "error", std::string("ocr: every attachment failed"));
    // Replaces the "processed" set earlier. The request itself still succeeds, so the caller
    // receives the items with what the service said of each.
    reply["status"] = "error";
  } else {
    set_status(pool, id, "processed", std::nullopt);
  }
  reply["items"] = std::move(items);
  reply["succeeded"] = std::move(succeeded);
  reply["failed"] = std::move(failed);
  reply["draft"] = std::move(draft);
  return Response::json(reply);
}

}  // namespace morvinta::mailbox
