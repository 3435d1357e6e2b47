/*
 * Works out where a company's documents lie on disk. The root comes from the settings, the
 * company's folder is joined to it if the id can name one, and the list of places combines that
 * folder with the paths recorded in the documents table.
 */
#include "storage-sqlite/company_files.hpp"

#include <algorithm>

#include "storage-sqlite/pool.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRootKey = "document_storage_path";

bool usable_as_folder(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const unsigned char c : id) {
    // The bytes are read as unsigned so that those of UTF-8 letters (0x80 and up) do not turn
    // negative and count as control characters.
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

fs::path document_root(Pool& pool, std::string_view company) {
  return get_setting(pool, company, kRootKey, kDefaultDocumentRoot);
}

fs::path document_root(Lease& conn, std::string_view company) {
  return get_setting(conn, company, kRootKey, kDefaultDocumentRoot);
}

std::optional<fs::path> company_document_folder(const fs::path& root, std::string_view company) {
  if (!usable_as_folder(company)) return std::nullopt;
  return root / fs::path(std::string(company));
}

std::vector<CompanyFilePlace> company_file_places(Lease& conn, std::string_view company) {
  std::vector<fs::path> files;
  {
    CachedQuery q(conn, "SELECT storage_path FROM documents WHERE company_id = ?1 AND storage_path IS NOT NULL");
    q->bind(1, std::string(company));
    while (q->executeStep()) files.emplace_back(q->getColumn(0).getString());
  }
  // The company's folder below each root it stored under (a root it has
  // left since keeps its folder, with what a cut-short upload left there),
  // then the files that lie elsewhere.
  std::vector<fs::path> folders;
  // Each folder is listed once, in the order found, however many documents lie in it.
  const auto add_folder = [&](const fs::path& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  if (auto folder = company_document_folder(document_root(conn, company), company)) add_folder(*folder);
  for (const auto& file : files) {
    // For company "acme", /old/acme/a.pdf adds the folder /old/acme, while /misc/b.pdf adds none
    // and is listed below as a single file. The parent must bear the company's id, or a folder
    // shared with others would be listed for removal whole.
    if (file.has_parent_path() && file.parent_path().filename() == fs::path(std::string(company))) {
      add_folder(file.parent_path());
    }
  }
  std::vector<CompanyFilePlace> out;
  for (const auto& folder : folders) out.push_back({folder, true});
  for (const auto& file : files) {
    // Files directly in a listed folder are left out, since the folder's entry covers them.
    if (std::find(folders.begin(), folders.end(), file.parent_path()) == folders.end()) out.push_back({file, false});
  }
  return out;
}

}  // namespace morvinta::storage
