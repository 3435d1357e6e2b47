#pragma once
// What the full export and the accountant package share: an archive built
// in a private temporary file, the documents they may read from disk, and
// the download of such a file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/temp_file.hpp"
#include "formats/zip_writer.hpp"
#include "http/route_helpers.hpp"
#include "http/router.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::companies {

// Archives are refused past this size (before compression).
inline constexpr std::uint64_t kMaxArchiveBytes = 2ull << 30;

// A ZIP archive in a temporary file, with the temporary files its entries
// are read from (kept until the archive is finished). Not for sharing
// between threads.
class ArchiveBuilder {
 public:
  ArchiveBuilder();
  // Throws ApiError (Export past the size limit, Storage otherwise).
  void add_bytes(const std::string& name, std::string bytes);
  // A temporary file of its own for an entry written piece by piece.
  std::filesystem::path new_part();
  void add_part(const std::string& name, const std::filesystem::path& part);
  // A stored document as "<prefix>__<file name>": its file under the documents folder (when
  // storage_path is set) or its stored bytes (when not). A name the archive
  // already holds gets the document id before its file name. False when
  // there is nothing to add (no such file, or outside the folder).
  bool add_document(const std::string& prefix, const std::string& document_id, const std::string& file_name,
                    const std::optional<std::string>& storage_path, const std::string& blob,
                    const std::string& documents_root, std::uint64_t* added_bytes = nullptr);
  // Finishes the archive; the file to send.
  std::shared_ptr<core::TempFile> finish();

 private:
  std::shared_ptr<core::TempFile> file_;
  std::vector<std::unique_ptr<core::TempFile>> parts_;
  std::unique_ptr<formats::ZipWriter> zip_;
};

// The folder documents are stored in (setting document_storage_path), as
// an absolute, canonical path; none when it does not exist.
std::optional<std::filesystem::path> documents_folder(storage::Pool& pool, const std::string& company);

using http::file_download;

}  // namespace morvinta::companies
