/*
 * Starts a server for one test and sends requests to it as one of two users. Each request helper
 * takes the user last, and an empty one means the administrator. Headers come from one cached
 * session per user, while text() and stored_files() look past the routes at the database and the
 * disk. A test that wants documents on disk calls file_mode() before it uploads.
 */
#pragma once
// A real server with the companies "acme" and "A", an installation
// administrator and a bookkeeper of acme, and short ways to upload.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "support/api_harness.hpp"
#include "support/multipart_form.hpp"

namespace morvinta::documents_test {

using namespace morvinta::harness;

struct DocumentsWorld {
  ApiHarness api;
  TempDir files;
  std::string admin, clerk;
  std::map<std::string, std::string> sessions;

  explicit DocumentsWorld(ApiHarnessOptions options = {}) : api(std::move(options)) {
    api.add_companies_with_groups({"acme", "A"});
    admin = api.add_user("admin", {{"default", "Admin"}});
    clerk = api.add_user("clerk", {{"acme", "Boekhouder"}}, {"acme"});
  }

  // One session per user, so that rate limits see one caller.
  HeaderList session(const std::string& user) {
    // Creates the entry on first use, without a lock: parallel requests need their headers made
    // beforehand.
    auto& id = sessions[user];
    if (id.empty()) id = api.add_session(user);
    return {{"x-session-id", id}};
  }
  HeaderList form_headers(const std::string& user) {
    HeaderList h = session(user);
    h.emplace("content-type", multipart_content_type());
    return h;
  }
  HttpResult post_form(const std::string& path, const std::vector<FormPart>& parts, const std::string& user = "") {
    return api.client().request("POST", path, multipart_body(parts), form_headers(user.empty() ? admin : user));
  }
  HttpResult get(const std::string& path, const std::string& user = "") {
    return api.client().get(path, session(user.empty() ? admin : user));
  }
  HttpResult del(const std::string& path, const std::string& user = "") {
    return api.client().request("DELETE", path, "", session(user.empty() ? admin : user));
  }
  std::string text(const std::string& sql) {
    auto lease = api.pool().acquire();
    SQLite::Statement q(lease.db(), sql);
    // Keeps "no row" apart from a NULL in the first row.
    if (!q.executeStep()) return "<none>";
    return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
  }
  // Every regular file below the storage root.
  std::vector<std::filesystem::path> stored_files() const {
    std::vector<std::filesystem::path> out;
    // The iterator would throw on a missing folder. The order of the result is unspecified.
    if (!std::filesystem::exists(files.path())) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(files.path())) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
  }
  void file_mode() {
    // Set on "default", yet uploads of other companies follow it.
    api.set_setting("default", "document_storage", "filesystem");
    api.set_setting("default", "document_storage_path", files.path().string());
  }
};

inline std::string error_key_of(const HttpResult& r) {
  // A body that is not a JSON object gives "", so the comparison fails instead of an exception
  // ending the test.
  try {
    return r.json().value("error_key", "");
  } catch (...) {
    return "";
  }
}

}  // namespace morvinta::documents_test
