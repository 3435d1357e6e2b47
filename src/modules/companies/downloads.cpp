// The whole database as a file copy or as an SQL dump, for the installation
// administrator. Both are written to a private temporary file that is
// streamed and then removed.
#include <fstream>
#include <memory>

#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/temp_file.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/companies/archive.hpp"
#include "modules/companies/handlers.hpp"
#include "modules/companies/sql_dump.hpp"
#include "storage-sqlite/snapshot.hpp"

namespace morvinta::companies {
using namespace morvinta::http;

namespace {

std::string backup_stamp() { return core::format_datetime(core::local_datetime(core::now()), "%Y%m%d-%H%M%S"); }

std::shared_ptr<core::TempFile> temp_file(const char* stem) {
  try {
    return std::make_shared<core::TempFile>(stem);
  } catch (const std::exception& e) {
    throw core::ApiError::storage(e.what());
  }
}

}  // namespace

Response download_database_file(RequestContext& ctx) {
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  auto file = temp_file("copy");
  storage::snapshot_database(*ctx.app().pool, file->path(), {.without_credentials = true});
  return file_download(std::move(file), "morvinta-backup-" + backup_stamp() + ".db", "application/x-sqlite3");
}

Response download_sql_dump(RequestContext& ctx) {
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  auto file = temp_file("dump");
  {
    std::ofstream out(file->path(), std::ios::binary | std::ios::trunc);
    write_sql_dump(*ctx.app().pool, out);
  }
  return file_download(std::move(file), "morvinta-backup-" + backup_stamp() + ".sql", "application/sql; charset=utf-8");
}

}  // namespace morvinta::companies
