#include "modules/settings/backup_scenario.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "books/scenario_copy.hpp"
#include "core/api_error.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "storage-sqlite/audit_log.hpp"
#include "core/totp.hpp"
#include "storage-sqlite/company_ids.hpp"
#include "storage-sqlite/migrations.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::settings {

namespace fs = std::filesystem;
using core::ApiError;

namespace {

constexpr std::string_view kLogTarget = "morvinta_api::routes::settings";
constexpr const char* kAlias = "bak";

// Runs `step`, turning a database failure into Storage "<what>: <cause>".
template <class Step>
decltype(auto) step(std::string_view what, Step&& body) {
  try {
    return std::forward<Step>(body)();
  } catch (const SQLite::Exception& e) {
    throw ApiError::storage(fmt::format("{}: {}", what, e.what()));
  } catch (const storage::PoolError& e) {
    throw ApiError::storage(fmt::format("{}: {}", what, e.what()));
  }
}

// The backup attached to one connection for as long as this lives. The
// path goes in as a bound value, never as SQL text.
class Attachment {
 public:
  Attachment(SQLite::Database& db, const fs::path& file) : db_(db) {
    SQLite::Statement attach(db_, "ATTACH DATABASE ?1 AS bak");
    attach.bind(1, file.string());
    attach.exec();
  }
  ~Attachment() {
    try {
      db_.exec("DETACH DATABASE bak");
    } catch (const std::exception& e) {
      core::log::warnf(kLogTarget, "detaching a restored backup failed: {}", e.what());
    }
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  SQLite::Database& db_;
};

// The image as a rollback-journal database: a copy of a WAL database would
// otherwise grow "-wal" and "-shm" files beside the work file when attached.
void set_rollback_journal_mode(const fs::path& image_file) {
  std::fstream file(image_file, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(18);
  file.write("\1\1", 2);  // file format write and read versions: legacy
  file.close();
  if (!file) throw std::runtime_error("write " + image_file.string() + " failed");
}

// The backup's rows as this build reads them: every script since the build
// that wrote it runs on the private copy first, as at a start on the same
// file opened in place, so that the scenario's bookings, bases and periods
// read as the live books of that file would.
void upgrade_image(const fs::path& image_file) {
  storage::PoolSettings settings;
  settings.max_connections = 1;
  const auto image = storage::Pool::connect("sqlite:" + core::percent_encode(image_file.string()), settings);
  storage::run_scripts(*image, storage::embedded_scripts());
}

}  // namespace

ScenarioRestore restore_image_as_scenario(storage::Pool& pool, const fs::path& image_file, std::string_view filename,
                                          const std::string& source_company, const std::string& admin_id) {
  step("upgrade backup", [&] { upgrade_image(image_file); });
  try {
    if (fs::file_size(image_file) > 19) set_rollback_journal_mode(image_file);
  } catch (const std::exception& e) {
    throw ApiError::storage(std::string("temp-file: ") + e.what());
  }

  ScenarioRestore out;
  out.label = fmt::format("Backup {}", filename);
  auto lease = step("acquire", [&] { return pool.acquire(); });
  SQLite::Database& db = lease.db();
  std::optional<Attachment> attached;
  step("attach backup", [&] { attached.emplace(db, image_file); });

  const std::string backup_name = step("backup companies", [&] {
    SQLite::Statement q(db, fmt::format("SELECT name FROM {}.companies WHERE id = ?1 LIMIT 1", kAlias));
    q.bind(1, source_company);
    if (!q.executeStep()) {
      throw ApiError::refusal("error.backup.source_company_not_in_backup", {{"company", source_company}});
    }
    return q.getColumn(0).getString();
  });

  const std::string stem =
      source_company + "__bak_" + core::format_datetime(core::utc_datetime(core::now()), "%Y%m%d_%H%M%S");
  const std::string name = backup_name + " \u2014 " + out.label;
  const std::string note = fmt::format("Ge\u00efmporteerd uit backup-bestand {}", filename);
  const std::string created_at = core::format_rfc3339_utc(core::now());

  std::optional<storage::WriteTransaction> tx;
  step("begin", [&] {
    tx.emplace(lease);
    out.scenario_id = storage::unused_company_id(db, stem);
  });
  // The parent joins the scenario's transaction: a failed restore leaves no
  // half-made company behind.
  step("ensure parent", [&] {
    SQLite::Statement parent(db, "INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)");
    parent.bind(1, source_company);
    parent.bind(2, backup_name);
    parent.exec();
  });
  step("scenario-company", [&] {
    SQLite::Statement insert(
        db,
        "INSERT INTO companies (id, name, parent_company_id, is_scenario, scenario_label, scenario_note, "
        "scenario_created_at, scenario_created_by) VALUES (?1, ?2, ?3, 1, ?4, ?5, ?6, ?7)");
    insert.bind(1, out.scenario_id);
    insert.bind(2, name);
    insert.bind(3, source_company);
    insert.bind(4, out.label);
    insert.bind(5, note);
    insert.bind(6, created_at);
    insert.bind(7, std::string());
    insert.exec();
  });
  for (const auto table : books::kScenarioTables) {
    const auto rows = step(fmt::format("copy '{}'", table), [&] {
      return books::copy_attached_tenant_table(db, kAlias, table, out.scenario_id, source_company);
    });
    out.rows_copied.emplace_back(table, rows);
  }
  // Who may reach the scenario follows the live parent, as for any scenario.
  for (const auto table : books::kScenarioAccessTables) {
    books::copy_tenant_table(db, table, out.scenario_id, source_company);
  }
  step("audit", [&] {
    storage::append_audit_log_in(lease, source_company, admin_id, "backup_restore_as_scenario", "company",
                                 out.scenario_id, fmt::format("from={} src_company={}", filename, source_company));
  });
  step("commit", [&] { tx->commit(); });
  return out;
}

}  // namespace morvinta::settings
