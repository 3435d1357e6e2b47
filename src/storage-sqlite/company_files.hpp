#pragma once
// Where a company keeps files outside the database: the documents it stores
// in file mode, one folder per company below the storage root (the setting
// document_storage_path). The one rule that storing a document and
// removing a company (its purge) both go by.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace morvinta::storage {

class Pool;
class Lease;

inline constexpr std::string_view kDefaultDocumentRoot = "./data/documents/";

// The storage root of the company's documents as its settings say now (its
// own document_storage_path, else the installation's, else the default).
std::filesystem::path document_root(Pool& pool, std::string_view company);
std::filesystem::path document_root(Lease& conn, std::string_view company);

// The folder of the company's documents below `root`: root/<company>. None
// for an id that cannot name one folder (empty, "." or "..", or holding a
// path separator, ":" or a control character).
std::optional<std::filesystem::path> company_document_folder(const std::filesystem::path& root,
                                                            std::string_view company);

struct CompanyFilePlace {
  std::filesystem::path path;
  bool folder = false;  // a folder whose files go, then the folder itself
};

// Every place of the company's files: its folder below its storage root
// now and below each root it stored a document under before (each also
// holding what a cut-short upload left), and the file of any document that
// lies elsewhere. REQUIRES: a transaction on `conn` when they are to stay
// as read.
std::vector<CompanyFilePlace> company_file_places(Lease& conn, std::string_view company);

}  // namespace morvinta::storage
