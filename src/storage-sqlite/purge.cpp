#include "storage-sqlite/purge.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "core/log.hpp"
#include "storage-sqlite/company_files.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::storage {

namespace {

// Names come from the schema catalogue, never from a request; quoting keeps
// any name a single identifier.
std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Rows one statement deletes: a slice small enough that a transaction of
// the pace's length holds several.
constexpr int kSliceRows = 1000;
// Files one step removes.
constexpr int kSliceFiles = 100;

namespace fs = std::filesystem;

void log_unremoved(const fs::path& path, const std::error_code& ec) {
  core::log::warnf("morvinta::storage", "A file of a purged company could not be removed: {}: {}", path.string(),
                   ec.message());
}

// Removes up to `budget` files of a place (a folder's own files, then the
// folder); whether the place is done with. A place that is gone already is
// done; what cannot be removed is logged and left, so the purge still ends.
bool clear_place(const fs::path& path, bool folder, int& budget) {
  std::error_code ec;
  if (!folder) {
    --budget;
    if (!fs::remove(path, ec) && ec) log_unremoved(path, ec);
    return true;
  }
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return true;  // not ours to remove
  std::vector<fs::path> files;
  bool more = false;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) continue;  // never made here: left alone
    if (static_cast<int>(files.size()) == budget) {
      more = true;
      break;
    }
    files.push_back(it->path());
  }
  for (const auto& file : files) {
    --budget;
    std::error_code gone;
    if (!fs::remove(file, gone) && gone) log_unremoved(file, gone);
  }
  if (more) return false;
  if (!fs::remove(path, ec) && ec) log_unremoved(path, ec);
  return true;
}

// The next places noted for the company's purge: their files are removed
// and their notes forgotten in the step's transaction; whether any are left.
// A kill after the removal and before the commit only has the next start
// find the files gone.
bool remove_noted_files(Lease& conn, const std::string& company) {
  struct Place {
    std::int64_t id;
    fs::path path;
    bool folder;
  };
  std::vector<Place> places;
  {
    CachedQuery next(conn,
                     "SELECT id, path, folder FROM company_files_to_remove WHERE company = ?1 ORDER BY id LIMIT ?2");
    next->bind(1, company);
    next->bind(2, kSliceFiles);
    while (next->executeStep()) {
      places.push_back({next->getColumn(0).getInt64(), next->getColumn(1).getString(), next->getColumn(2).getInt64() != 0});
    }
  }
  int budget = kSliceFiles;
  std::vector<std::int64_t> done;
  bool left = false;
  for (const auto& place : places) {
    if (budget <= 0 || !clear_place(place.path, place.folder, budget)) {
      left = true;
      break;
    }
    done.push_back(place.id);
  }
  for (const auto id : done) {
    CachedQuery forget(conn, "DELETE FROM company_files_to_remove WHERE id = ?1");
    forget->bind(1, id);
    forget->exec();
  }
  if (left) return true;
  CachedQuery rest(conn, "SELECT 1 FROM company_files_to_remove WHERE company = ?1 LIMIT 1");
  rest->bind(1, company);
  return rest->executeStep();
}

// A purge under way, table by table: the attachments of the company's
// mailbox messages first (they carry no company of their own), then every
// company table in catalogue order, as the purge in one transaction goes.
// A pass that deletes something is followed by another, so that rows a
// writer stored into a table already passed (one that was let in before
// the company closed) go too; a pass that finds nothing ends the purge.
class Purge {
 public:
  bool step(Lease& conn, const std::string& company, std::size_t& deleted) {
    if (!tables_) {
      tables_ = company_tables(conn.db());
      mailbox_ = conn.db().tableExists("mailbox_attachments") && conn.db().tableExists("mailbox_messages");
    }
    while (next_ <= tables_->size()) {
      const int n = delete_slice(conn, company);
      deleted += static_cast<std::size_t>(n);
      if (n > 0) found_ = true;
      if (n == kSliceRows) return true;  // the table may hold more
      ++next_;
      if (n > 0) return true;  // one slice per step, however small
    }
    if (found_) {
      next_ = 0;
      found_ = false;
      return true;
    }
    // The rows are gone and the company is still closed: its files go
    // now, before its id is open again, so that nothing it kept stays.
    if (remove_noted_files(conn, company)) return true;
    {
      CachedQuery gone(conn, "DELETE FROM companies WHERE id = ?1");
      gone->bind(1, company);
      gone->exec();
    }
    CachedQuery open(conn, "DELETE FROM companies_being_purged WHERE company = ?1");
    open->bind(1, company);
    open->exec();
    return false;
  }

 private:
  // One statement: a slice of the rows of the table `next_` names.
  int delete_slice(Lease& conn, const std::string& company) {
    std::string sql;
    if (next_ == 0) {
      if (!mailbox_) return 0;
      sql = "DELETE FROM mailbox_attachments WHERE rowid IN (SELECT rowid FROM mailbox_attachments WHERE message_id IN "
            "(SELECT id FROM mailbox_messages WHERE company_id = ?1) LIMIT ?2)";
    } else {
      const std::string table = sql_name((*tables_)[next_ - 1]);
      sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table + " WHERE company_id = ?1 LIMIT ?2)";
    }
    CachedQuery q(conn, sql);
    q->bind(1, company);
    q->bind(2, kSliceRows);
    return q->exec();
  }

  std::optional<std::vector<std::string>> tables_;
  bool mailbox_ = false;
  std::size_t next_ = 0;  // 0: the mailbox attachments; i: tables_[i - 1]
  bool found_ = false;    // in this pass
};

}  // namespace

std::vector<std::string> company_tables(SQLite::Database& db) {
  std::vector<std::string> names;
  {
    SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  }
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (name == "companies" || name == "audit_log") continue;
    SQLite::Statement q(db, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'company_id'");
    q.bind(1, name);
    if (q.executeStep() && q.getColumn(0).getInt64() > 0) out.push_back(name);
  }
  return out;
}

void purge_company_rows(SQLite::Database& db, std::string_view company_id) {
  const std::string company(company_id);
  const auto tables = company_tables(db);
  if (db.tableExists("mailbox_attachments") && db.tableExists("mailbox_messages")) {
    SQLite::Statement q(db,
                        "DELETE FROM mailbox_attachments WHERE message_id IN "
                        "(SELECT id FROM mailbox_messages WHERE company_id = ?1)");
    q.bind(1, company);
    q.exec();
  }
  for (const auto& table : tables) {
    SQLite::Statement q(db, "DELETE FROM " + sql_name(table) + " WHERE company_id = ?1");
    q.bind(1, company);
    q.exec();
  }
  SQLite::Statement q(db, "DELETE FROM companies WHERE id = ?1");
  q.bind(1, company);
  q.exec();
}

void purge_company(Pool& pool, std::string_view company_id) {
  with_storage_errors([&] {
    auto lease = pool.acquire();
    WriteTransaction tx(lease);
    purge_company_rows(lease.db(), company_id);
    tx.commit();
  });
}

bool begin_company_purge(Lease& conn, std::string_view company_id, UnfinishedWrite& begun) {
  {
    CachedQuery close(conn,
                      "INSERT OR IGNORE INTO companies_being_purged (company, started_at) "
                      "VALUES (?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))");
    close->bind(1, std::string(company_id));
    if (close->exec() == 0) return false;
  }
  // Noted while the rows still name them: the settings and documents that
  // say where the files are go with the rows.
  for (const auto& place : company_file_places(conn, company_id)) {
    CachedQuery note(conn, "INSERT INTO company_files_to_remove (company, path, folder) VALUES (?1, ?2, ?3)");
    note->bind(1, std::string(company_id));
    note->bind(2, place.path.string());
    note->bind(3, place.folder ? 1 : 0);
    note->exec();
  }
  begun = begin_recorded_write(conn, kCompanyPurgeWrite, company_id);
  // From this transaction on, the company's writers that resolved it before
  // are refused; the purge's own writes are this request's.
  if (Pool* pool = conn.pool()) {
    pool->company_purges().beginning(company_id);
    forget_resolved_company(*pool, company_id);
  }
  return true;
}

UndoStep company_purge_step() {
  auto purge = std::make_shared<Purge>();
  return [purge](Lease& conn, const UnfinishedWrite& write, std::size_t& deleted) {
    return purge->step(conn, write.company_id, deleted);
  };
}

std::size_t finish_company_purge(Pool& pool, const UnfinishedWrite& begun, const LongWritePace& pace) {
  pool.company_purges().began(begun.company_id);
  return with_storage_errors([&] { return carry_on_recorded_write(pool, begun, company_purge_step(), pace); });
}

}  // namespace morvinta::storage
