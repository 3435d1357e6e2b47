/*
 * Builds a ZIP archive in a temporary file and turns failures of the ZIP writer into API errors.
 * Entries come from memory, from temporary part files or from files under the documents folder,
 * and finish() closes the archive and hands out the file. Part files belong to the builder and
 * live until then, so a caller fills a part, adds it, and calls finish() last. The size limit is
 * given to the writer at the start and checked again on the finished file.
 */
#include "modules/companies/archive.hpp"

#include <fstream>

#include "core/api_error.hpp"
#include "storage-sqlite/company_files.hpp"

namespace morvinta::companies {

namespace {

// The writer's errors are told apart by their text: one containing "size limit" becomes an export
// error, the rest storage errors. Changing that wording in the writer changes which error the
// client gets.
[[noreturn]] void rethrow_zip(const formats::ZipError& e) {
  const std::string text = e.what();
  if (text.find("size limit") != std::string::npos) {
    throw core::ApiError::export_error("The archive would be larger than 2 GiB");
  }
  throw core::ApiError::storage(text);
}

std::unique_ptr<core::TempFile> temp(const char* stem) {
  try {
    return std::make_unique<core::TempFile>(stem);
  } catch (const std::exception& e) {
    throw core::ApiError::storage(e.what());
  }
}

}  // namespace

// file_ is declared before zip_, so the path exists when the writer opens it, and the writer is
// destroyed before the files it uses.
ArchiveBuilder::ArchiveBuilder() : file_(temp("zip")) {
  try {
    zip_ = std::make_unique<formats::ZipWriter>(file_->path(), kMaxArchiveBytes);
  } catch (const formats::ZipError& e) {
    rethrow_zip(e);
  }
}

void ArchiveBuilder::add_bytes(const std::string& name, std::string bytes) {
  try {
    zip_->add_bytes(name, std::move(bytes));
  } catch (const formats::ZipError& e) {
    rethrow_zip(e);
  }
}

// The builder keeps ownership; the returned path is good until finish() clears the parts.
std::filesystem::path ArchiveBuilder::new_part() {
  parts_.push_back(temp("zip-part"));
  return parts_.back()->path();
}

void ArchiveBuilder::add_part(const std::string& name, const std::filesystem::path& part) {
  try {
    zip_->add_file(name, part);
  } catch (const formats::ZipError& e) {
    rethrow_zip(e);
  }
}

bool ArchiveBuilder::add_document(const std::string& prefix, const std::string& document_id, const std::string& file_name,
                                  const std::optional<std::string>& storage_path, const std::string& blob,
                                  const std::string& documents_root, std::uint64_t* added_bytes) {
  // With prefix "12", id "d7" and a file name "bon.pdf" that sanitizing leaves alone, the first
  // entry is "12__bon.pdf" and the second "12__d7_bon.pdf"; a third with the same id is not added.
  std::string name = prefix + "__" + formats::sanitize_entry_file_name(file_name);
  if (zip_->contains(name)) name = prefix + "__" + document_id + "_" + formats::sanitize_entry_file_name(file_name);
  if (zip_->contains(name)) return false;
  if (storage_path) {
    // Only files inside the documents folder: a stored path must not reach
    // the rest of the server's disk.
    std::error_code ec;
    // Resolves links and ".." first, because the comparison below looks at path text alone.
    // documents_root must therefore be canonical too, as documents_folder returns it.
    const auto file = std::filesystem::weakly_canonical(std::filesystem::absolute(*storage_path), ec);
    if (ec || documents_root.empty()) return false;
    const auto rel = file.lexically_relative(documents_root);
    // With root /data/docs, /data/docs/a/b.pdf gives "a/b.pdf" and passes, while /data/x.pdf gives
    // "../x.pdf" and is refused.
    if (rel.empty() || rel.native().rfind("..", 0) == 0 || !std::filesystem::is_regular_file(file, ec)) return false;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return false;
    add_part(name, file);
    // Adds to the caller's running total, so the caller sets it to zero before the first document.
    if (added_bytes) *added_bytes += size;
    return true;
  }
  const auto part = new_part();
  {
    // The inner block closes the stream, which flushes the bytes to disk before the part is added.
    std::ofstream out(part, std::ios::binary);
    out.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!out) throw core::ApiError::storage("temp-file: cannot write a document");
  }
  add_part(name, part);
  if (added_bytes) *added_bytes += blob.size();
  return true;
}

std::shared_ptr<core::TempFile> ArchiveBuilder::finish() {
  try {
    zip_->finish();
  } catch (const formats::ZipError& e) {
    rethrow_zip(e);
  }
  std::error_code ec;
  if (std::filesystem::file_size(file_->path(), ec) > kMaxArchiveBytes) {
    throw core::ApiError::export_error("The archive would be larger than 2 GiB");
  }
  // Parts are dropped only once the archive is finished, since entries are read from them.
  parts_.clear();
  return file_;
}

std::optional<std::filesystem::path> documents_folder(storage::Pool& pool, const std::string& company) {
  std::error_code ec;
  // canonical() fails on a path that does not exist, which is how a missing folder becomes none.
  auto path = std::filesystem::canonical(std::filesystem::absolute(storage::document_root(pool, company)), ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace morvinta::companies
