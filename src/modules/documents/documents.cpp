// The "/api/v1/documents" routes: upload, list, download and delete of the
// files a company keeps beside its bookings.
#include "modules/documents/handlers.hpp"

#include "core/api_error.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/download_names.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "http/records/rows.hpp"
#include "modules/documents/records.hpp"
#include "modules/documents/store.hpp"
#include "storage-sqlite/company_files.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::documents {

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// Room for the largest document with its framing; larger bodies fail in the
// reader, smaller ones reach the size check below.
constexpr std::string_view kMultipartFailure = "Error parsing `multipart/form-data` request";

// A stored document as listed: the facts about the file, never its content.
struct DocumentRow {
  std::string id;
  // None when the upload named no transaction; such a document is listed only when no transaction
  // filter is given.
  std::optional<std::int64_t> transaction_id;
  std::string filename;
  std::string mime_type;
  std::int64_t size_bytes = 0;
  std::string uploaded_at;

  static constexpr std::string_view record_name = "DocumentRow";
  // Fields listed here make up a listed item. The query also selects company_id, which has no
  // entry and so stays out of the reply.
  static constexpr auto record_fields() {
    using R = DocumentRow;
    return std::make_tuple(http::records::field("id", &R::id), http::records::field("transaction_id", &R::transaction_id),
                           http::records::field("filename", &R::filename),
                           http::records::field("mime_type", &R::mime_type),
                           http::records::field("size_bytes", &R::size_bytes),
                           http::records::field("uploaded_at", &R::uploaded_at));
  }
};

}  // namespace

// Reads the first part of the form and ignores later ones. All checks run before an id is drawn or
// a store is touched, so a refused upload leaves nothing behind.
Response upload_document(RequestContext& ctx) {
  const auto q = ctx.query<CompanyTransactionIdQuery>();
  auto& pool = *ctx.app().pool;
  const std::string company = ctx.company();

  MultipartReader form(ctx.request, kUploadBodyLimit);
  NewDocument doc;
  try {
    const auto part = form.next_part();
    if (!part) throw ApiError::import_error("No file uploaded");
    // The fallbacks stand in for absent values only: a name that is present but empty is kept as
    // sent.
    doc.filename = part->filename.value_or("document");
    doc.mime_type = part->content_type.value_or("application/octet-stream");
    doc.content = std::string(form.content());
  } catch (const MultipartError&) {
    throw ApiError::import_error(std::string(kMultipartFailure));
  }
  core::refuse_nul(doc.filename);
  if (doc.content.size() > kMaxDocumentBytes) throw ApiError::validation("error.upload.too_large|max_mb=25");
  // Judges the bytes themselves; the mime_type kept above is the sender's label and plays no part
  // in this decision.
  if (!is_allowed_upload_signature(doc.content)) throw ApiError::validation("error.upload.unsupported_format");

  doc.id = core::random_uuid_v4();
  doc.company_id = company;
  doc.transaction_id = q.transaction_id;
  // Only the exact value "filesystem" selects files on disk; any other value, like the default,
  // puts the content in the database row.
  if (storage::get_setting(pool, company, "document_storage", "database") == "filesystem") {
    insert_document_as_file(pool, storage::document_root(pool, company), doc);
  } else {
    insert_document_in_row(pool, doc);
  }

  Json reply;
  reply["status"] = "uploaded";
  reply["id"] = doc.id;
  reply["filename"] = doc.filename;
  // Read from doc after it was stored, so the insert functions must not move its content out.
  reply["size"] = doc.content.size();
  return Response::json(reply);
}

Response list_documents(RequestContext& ctx) {
  const auto q = ctx.query<CompanyTransactionIdQuery>();
  const std::string company = ctx.company();
  Json items = Json::array();
  storage::with_storage_errors([&] {
    auto conn = ctx.app().pool->acquire();
    std::string sql =
        "SELECT id, company_id, transaction_id, filename, mime_type, size_bytes, uploaded_at FROM documents "
        "WHERE company_id = ?1";
    // This condition and the one at the bind must stay the same: ?2 exists only when the filter
    // was added, and SQLite refuses to bind a parameter the statement lacks.
    if (q.transaction_id) sql += " AND transaction_id = ?2";
    // Newest first; documents with an equal uploaded_at come in no fixed order.
    sql += " ORDER BY uploaded_at DESC";
    storage::CachedQuery stmt(conn, sql);
    stmt->bind(1, company);
    if (q.transaction_id) stmt->bind(2, *q.transaction_id);
    items = http::records::to_json(http::records::map_rows<DocumentRow>(*stmt));
  });
  return Response::json(Json{{"items", std::move(items)}});
}

Response download_document(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = ctx.company();
  // A missing id is not refused here but looked up as empty text; a look-up that finds nothing
  // ends in the not-found error.
  const std::string id = q.id.value_or("");
  auto doc = read_document(*ctx.app().pool, company, id);
  if (!doc) throw ApiError::not_found("Document", id);
  // Only the content is moved out; filename is a separate member, so the order in which the
  // arguments are evaluated does not matter.
  return stored_file_response(std::move(doc->content), doc->filename);
}

Response delete_document(RequestContext& ctx) {
  const auto q = ctx.query<IdCompanyQuery>();
  const std::string company = ctx.company();
  const std::string id = q.id.value_or("");
  // The three arguments pick the store's overload, not this handler of the same name. Its result
  // tells whether there was something to delete, and a false one becomes the not-found error.
  if (!delete_document(*ctx.app().pool, company, id)) throw ApiError::not_found("Document", id);
  return Response::json(Json{{"status", "deleted"}});
}

}  // namespace morvinta::documents
