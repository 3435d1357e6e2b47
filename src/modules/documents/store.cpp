#include "modules/documents/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <SQLiteCpp/Transaction.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/api_error.hpp"
#include "core/file_signature.hpp"
#include "core/log.hpp"
#include "core/random_id.hpp"
#include "storage-sqlite/company_files.hpp"
#include "storage-sqlite/request_audit.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::documents {

namespace fs = std::filesystem;
using core::ApiError;

namespace {

bool is_alphanumeric(UChar32 c) {
  const auto type = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
         type == U_OTHER_NUMBER;
}

// `path` is `root` or lies below it, after both are made absolute and
// normalised (the file need not exist yet).
bool lies_under(const fs::path& root, const fs::path& path) {
  const auto r = fs::weakly_canonical(fs::absolute(root));
  const auto p = fs::weakly_canonical(fs::absolute(path));
  auto ri = r.begin();
  auto pi = p.begin();
  for (; ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // trailing separator
    if (pi == p.end() || *ri != *pi) return false;
  }
  return true;
}

std::string system_text(int err) { return std::generic_category().message(err); }

// Writes the whole content to a new file that only we can read, then syncs.
void write_private_file(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw ApiError::storage("Failed to write file: " + system_text(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const auto n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw ApiError::storage("Failed to write file: " + system_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    throw ApiError::storage("Failed to write file: " + system_text(err));
  }
  if (::close(fd) != 0) throw ApiError::storage("Failed to write file: " + system_text(errno));
}

// Removes a file it owns when the store fails part of the way.
struct FileGuard {
  fs::path path;
  bool keep = false;
  ~FileGuard() {
    if (keep || path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

void insert_row(storage::Pool& pool, const NewDocument& doc, const std::optional<std::string>& storage_path) {
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction tx(conn);
    storage::CachedQuery q(conn,
                           "INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, size_bytes, "
                           "data, storage_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    q->bind(1, doc.id);
    q->bind(2, doc.company_id);
    storage::bind_optional(*q, 3, doc.transaction_id);
    q->bind(4, doc.filename);
    q->bind(5, doc.mime_type);
    q->bind(6, static_cast<std::int64_t>(doc.content.size()));
    // The column is NOT NULL: a row kept as a file holds an empty blob and
    // its readers go by storage_path.
    if (storage_path) {
      q->bind(7, static_cast<const void*>(""), 0);
    } else {
      q->bind(7, static_cast<const void*>(doc.content.data()), static_cast<int>(doc.content.size()));
    }
    storage::bind_optional(*q, 8, storage_path);
    q->exec();
    // The upload's own audit row, stored with the document or not at all.
    storage::AuditRow row;
    row.company_id = doc.company_id;
    row.action = "upload";
    row.entity_type = "document";
    row.entity_id = doc.id;
    row.details = doc.filename;
    storage::append_change_audit(conn, row);
    tx.commit();
  });
}

// A failure of the file system while the request's company was purged
// under it (the purge removes the company's folder with what lies in it) is
// the purge's refusal, as for every write it cuts: NotFound ("Company", id).
// Asked under the write lock, as a write transaction asks it.
[[noreturn]] void rethrow_as_purge_refusal(storage::Pool& pool) {
  const auto failure = std::current_exception();
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::WriteTransaction asked(conn);
  });
  std::rethrow_exception(failure);
}

}  // namespace

bool is_allowed_upload_signature(std::string_view content) noexcept {
  return core::signature_media_type(content).has_value();
}

std::string sanitize_upload_file_name(std::string_view name) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    std::string_view piece = "_";
    if (c >= 0 && (is_alphanumeric(c) || c == '-' || c == '.' || c == '_')) {
      piece = name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    if (out.size() + piece.size() > kMaxStoredNameBytes) break;
    out += piece;
  }
  return out;
}

void insert_document_in_row(storage::Pool& pool, const NewDocument& doc) { insert_row(pool, doc, std::nullopt); }

void insert_document_as_file(storage::Pool& pool, const fs::path& root, const NewDocument& doc) {
  const auto folder = storage::company_document_folder(root, doc.company_id);
  if (!folder) throw ApiError::access_denied("error.access_denied.company");
  const fs::path& dir = *folder;
  const fs::path target = dir / (doc.id + "_" + sanitize_upload_file_name(doc.filename));
  if (!lies_under(root, target)) throw ApiError::access_denied("error.access_denied.company");

  // The company's folder goes again when the store fails and leaves it
  // empty: the purge of the company may have removed it a moment before
  // (the insert is then refused), and nothing of a purged company outlives
  // its purge. Declared before the files, so it goes after them; a folder
  // that holds a file stays.
  struct EmptyFolderGuard {
    fs::path dir;
    bool keep = false;
    ~EmptyFolderGuard() {
      std::error_code ignored;
      if (!keep) fs::remove(dir, ignored);
    }
  } own_folder{dir};
  const auto make_folder = [&] {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw ApiError::storage("Cannot create storage dir: " + ec.message());
  };
  FileGuard temp{dir / (".upload-" + core::random_uuid_v4() + ".tmp")};
  FileGuard placed{target};
  placed.keep = true;  // until the rename puts our file there
  try {
    make_folder();
    try {
      write_private_file(temp.path, doc.content);
    } catch (const ApiError&) {
      // Another upload's failed store took the empty folder away meanwhile.
      std::error_code ec;
      if (fs::exists(dir, ec)) throw;
      make_folder();
      write_private_file(temp.path, doc.content);
    }
    pool.pause_points().pass(storage::kDocumentFileWritten);
    std::error_code ec;
    fs::rename(temp.path, target, ec);
    if (ec) throw ApiError::storage("Failed to write file: " + ec.message());
  } catch (const ApiError& e) {
    if (e.kind() != core::ApiErrorKind::Storage) throw;
    rethrow_as_purge_refusal(pool);
  }
  placed.keep = false;
  temp.keep = true;  // renamed away
  insert_row(pool, doc, fs::path(target).string());
  placed.keep = true;
  own_folder.keep = true;
}

std::optional<StoredDocument> read_document(storage::Pool& pool, std::string_view company_id, std::string_view id) {
  std::optional<std::string> path;
  StoredDocument doc;
  const bool found = storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn,
                           "SELECT filename, mime_type, data, storage_path FROM documents "
                           "WHERE id = ?1 AND company_id = ?2");
    q->bind(1, std::string(id));
    q->bind(2, std::string(company_id));
    if (!q->executeStep()) return false;
    doc.filename = q->getColumn(0).getString();
    doc.mime_type = q->getColumn(1).getString();
    if (q->getColumn(3).isNull()) {
      const auto data = q->getColumn(2);
      doc.content.assign(static_cast<const char*>(data.getBlob()), static_cast<std::size_t>(data.getBytes()));
    } else {
      path = q->getColumn(3).getString();
    }
    return true;
  });
  if (!found) return std::nullopt;
  if (path) {
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ApiError::storage("Failed to read document file: " + system_text(errno));
    char buf[65536];
    for (;;) {
      const auto n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        throw ApiError::storage("Failed to read document file: " + system_text(err));
      }
      if (n == 0) break;
      doc.content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  return doc;
}

bool delete_document(storage::Pool& pool, std::string_view company_id, std::string_view id) {
  std::optional<std::string> path;
  const bool found = storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    // Read then write: the write lock is taken first, so another writer
    // committing in between cannot make the delete fail.
    storage::WriteTransaction tx(conn);
    {
      storage::CachedQuery q(conn, "SELECT storage_path FROM documents WHERE id = ?1 AND company_id = ?2");
      q->bind(1, std::string(id));
      q->bind(2, std::string(company_id));
      if (!q->executeStep()) return false;
      if (!q->getColumn(0).isNull()) path = q->getColumn(0).getString();
    }
    storage::CachedQuery del(conn, "DELETE FROM documents WHERE id = ?1 AND company_id = ?2");
    del->bind(1, std::string(id));
    del->bind(2, std::string(company_id));
    del->exec();
    tx.commit();
    return true;
  });
  // The row is gone first, so no row ever points at a removed file; a file
  // that stays behind is only unreferenced.
  if (found && path) {
    std::error_code ec;
    if (!fs::remove(*path, ec) || ec) {
      core::log::warn("morvinta::documents", "Failed to delete document file " + *path + ": " +
                                                (ec ? ec.message() : std::string("No such file or directory")));
    }
  }
  return found;
}

}  // namespace morvinta::documents
