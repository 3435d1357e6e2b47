#pragma once
// Where a document's bytes live: in its row (`data`) or, in file mode, in a
// file below the storage root, one directory per company. Readers decide per
// row by `storage_path`. No HTTP types here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::documents {

// Maximum size of one uploaded document.
inline constexpr std::size_t kMaxDocumentBytes = 26'214'400;
// The longest sanitised client name kept in a stored file's name, in bytes.
inline constexpr std::size_t kMaxStoredNameBytes = 150;

// True when the content starts with the signature of a PDF, JPEG, PNG, GIF,
// WebP or TIFF file.
bool is_allowed_upload_signature(std::string_view content) noexcept;

// The client's file name fit for the file system: letters and digits of any
// script, "-", "." and "_" kept, every other character one "_"; cut to at
// most kMaxStoredNameBytes bytes on a character boundary.
std::string sanitize_upload_file_name(std::string_view name);

struct NewDocument {
  std::string id;
  std::string company_id;
  std::optional<std::int64_t> transaction_id;
  std::string filename;
  std::string mime_type;
  std::string content;
};

// Stores the document in the row, with its audit row ("upload") in the same
// transaction. Throws Storage.
void insert_document_in_row(storage::Pool& pool, const NewDocument& doc);

// Stores the document as a file below `root`/<company>/ and its row with an
// empty `data`, with its audit row as insert_document_in_row. The file is
// written under a private temporary name in the company folder, synced and
// renamed into place, and removed again when anything after it fails, the
// insert included. Throws AccessDenied "error.access_denied.company" for a
// company id unfit as a folder name (nothing is created then) and Storage
// for the file system or the insert.
void insert_document_as_file(storage::Pool& pool, const std::filesystem::path& root, const NewDocument& doc);

struct StoredDocument {
  std::string filename;
  std::string mime_type;
  std::string content;
};

// A document of the company with its bytes; none when there is no such row.
// Throws Storage (also "Failed to read document file: ...").
std::optional<StoredDocument> read_document(storage::Pool& pool, std::string_view company_id, std::string_view id);

// Deletes the row, then its file (a file that cannot be removed is logged).
// False when the company has no such document.
bool delete_document(storage::Pool& pool, std::string_view company_id, std::string_view id);

}  // namespace morvinta::documents
