// POST "/api/v1/client/upload": documents a client hands to the accountant.
// Every non-empty part becomes one pending message of folder "CLIENT" in the
// mailbox intake, with the file as its one attachment. All parts are read
// and checked before anything is stored; then all are stored in one write
// transaction, so a refused request leaves nothing behind.
#include <chrono>
#include <vector>

#include <SQLiteCpp/Transaction.h>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/file_range.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/multipart.hpp"
#include "http/rate_limiter.hpp"
#include "modules/workbench/handlers.hpp"
#include "modules/workbench/portal_access.hpp"
#include "modules/workbench/records.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "storage-sqlite/mailbox_repo.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::workbench {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxClientFileBytes = 26'214'400;
constexpr std::size_t kMaxClientFiles = 20;
constexpr std::string_view kMultipartFailure = "Error parsing `multipart/form-data` request";

struct UploadedFile {
  std::string filename;
  std::string content_type;
  core::FileRange bytes;  // where the part lies in the spooled body
};

std::vector<UploadedFile> read_files(SpooledMultipartReader& form) {
  std::vector<UploadedFile> files;
  for (;;) {
    std::optional<SpooledPart> part;
    try {
      part = form.next_part();
    } catch (const MultipartError&) {
      throw ApiError::import_error("Upload error: " + std::string(kMultipartFailure));
    }
    if (!part) break;
    // The name is stored with the message and its attachment: a NUL in it
    // would cut it short for every reader after.
    if (part->head.filename) core::refuse_nul(*part->head.filename);
    const auto size = part->content.length;
    if (size == 0) continue;
    if (size > kMaxClientFileBytes) throw ApiError::validation("error.client.upload_too_large");
    if (files.size() == kMaxClientFiles) throw ApiError::validation("error.client.too_many_files");
    // The reader keeps a declared type only when it is a media type.
    files.push_back({part->head.filename.value_or("upload.bin"),
                     part->head.content_type.value_or("application/octet-stream"), part->content});
  }
  if (files.empty()) throw ApiError::validation("error.client.no_files");
  return files;
}

// The size of the request body as received.
std::uint64_t body_size(const Request& request) {
  if (!request.body_file) return request.body.size();
  return storage::with_storage_errors([&] { return core::whole_file(request.body_file->path()).length; });
}

}  // namespace

Response upload_client_documents(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  SpooledMultipartReader form(ctx.request, kMaxClientUploadRequestBytes + 64 * 1024);
  const std::string company = portal_company(ctx, "client.upload");
  const auto& app = ctx.app();
  app.action_limiter->hit_or_refuse(rate_limit_client_key(ctx.request.headers), "client_upload",
      "error.client.upload_rate_limited");
  if (body_size(ctx.request) > kMaxClientUploadRequestBytes) {
    throw records::Rejection(413, "the upload is larger than 100 MiB");
  }
  const std::string uploader = session_user_id(*app.pool, ctx.request.headers).value_or("client");
  const auto files = read_files(form);

  std::vector<std::int64_t> message_ids;
  storage::with_storage_errors([&] {
    auto lease = app.pool->acquire();
    storage::WriteTransaction tx(lease);
    const auto now = core::now();
    storage::UploadedMessage message;
    message.company_id = company;
    message.folder = "CLIENT";
    message.source = "client_upload";
    message.sender = uploader;
    message.received_at = core::format_sqlite_utc(now);
    message.wanted_uid = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    for (const auto& file : files) {
      // One file in memory at a time, read from the spooled body.
      const std::string bytes = core::read_range(file.bytes);
      message.subject = "Klant-upload: " + file.filename;
      message.filename = file.filename;
      message.content_type = file.content_type;
      message.bytes = bytes;
      message_ids.push_back(storage::insert_uploaded_message(lease, message));
    }
    tx.commit();
  });
  storage::record_audit_event(*app.pool, company, "client_upload", "mailbox", uploader,
                              "count=" + std::to_string(files.size()));

  Json list = Json::array();
  for (std::size_t i = 0; i < files.size(); ++i) {
    Json entry;
    entry["message_id"] = message_ids[i];
    entry["filename"] = files[i].filename;
    entry["bytes"] = files[i].bytes.length;
    list.push_back(std::move(entry));
  }
  Json out;
  out["status"] = "uploaded";
  out["files"] = std::move(list);
  return Response::json(out);
}

}  // namespace morvinta::workbench
