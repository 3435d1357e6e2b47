// The document store through a real server: signatures and sizes, the
// database and the file mode, download and delete, and what a refused or
// failed upload leaves behind (nothing).
#include <gtest/gtest.h>

#include "documents_world.hpp"

using namespace morvinta::documents_test;
using Json = nlohmann::json;

namespace {

// Uploads as the administrator. The name and type stay those of a JPEG unless given, even for PDF
// or GIF bytes, so a test that passes only content shows what the bytes alone decide.
HttpResult upload(DocumentsWorld& w, const std::string& content, const std::string& query = "",
                  const std::string& filename = "bon.jpg", const std::string& type = "image/jpeg") {
  return w.post_form("/api/v1/documents" + query, {{"file", content, filename, type}});
}

}  // namespace

TEST(DocumentStore, SignaturesAndSizeLimit) {
  DocumentsWorld w;
  struct Case {
    std::string content;
    int status;
    std::string key;
  };
  // Pairs around the edge of a signature: three JPEG bytes are too few and four are enough, "%PDF"
  // lacks its dash, and "RIFF1234WEB" stops one letter before WEBP. The two contents with a zero
  // byte need an explicit length, or the string would end before it.
  const std::vector<Case> cases = {
      {std::string("\xFF\xD8\xFF\x00", 4), 200, ""},
      {"\xFF\xD8\xFF", 400, "error.upload.unsupported_format"},
      {"%PDF", 400, "error.upload.unsupported_format"},
      {"%PDF-", 200, ""},
      {"GIF89a", 200, ""},
      {"RIFF1234WEB", 400, "error.upload.unsupported_format"},
      {std::string("II*\0", 4), 200, ""},
      {"<html>", 400, "error.upload.unsupported_format"},
  };
  for (const auto& c : cases) {
    const auto r = upload(w, c.content);
    EXPECT_EQ(r.status, c.status) << c.content;
    if (c.status == 200) {
      EXPECT_EQ(r.json()["size"], c.content.size());
      EXPECT_EQ(r.json()["status"], "uploaded");
    } else {
      EXPECT_EQ(error_key_of(r), c.key);
    }
  }
  // The limit is 25 x 1024 x 1024 = 26,214,400 bytes. The five bytes of "%PDF-" are taken off the
  // filler, so this file is exactly at the limit and accepted; one more byte is refused.
  std::string big = "%PDF-" + std::string(26'214'400 - 5, 'x');
  EXPECT_EQ(upload(w, big).status, 200);
  big += "x";
  const auto too_large = upload(w, big);
  EXPECT_EQ(too_large.status, 400);
  EXPECT_EQ(error_key_of(too_large), "error.upload.too_large");
  EXPECT_EQ(too_large.json()["error_params"], (Json{{"max_mb", "25"}}));
  // Four accepted signatures plus the file at the limit; the refused uploads stored no row.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents"), 5);
}

TEST(DocumentStore, DatabaseModeListDownloadDelete) {
  DocumentsWorld w;
  const std::string pdf = "%PDF-1.4 body";
  // The PDF is declared as text/html. The claim is stored as given, but the download below must
  // not repeat it.
  const auto first = w.post_form("/api/v1/documents?company_id=acme&transaction_id=7",
                                 {{"file", pdf, "factuur.pdf", "text/html"}}, w.clerk);
  ASSERT_EQ(first.status, 200);
  const std::string id = first.json()["id"];
  EXPECT_EQ(id.size(), 36u);
  // Dates the first document back, so the newest-first order does not hang on two uploads falling
  // in different seconds.
  w.api.exec("UPDATE documents SET uploaded_at = '2024-01-01 00:00:00'");
  // A part with neither file name nor type, under an arbitrary field name, still counts as the
  // document.
  ASSERT_EQ(w.post_form("/api/v1/documents?company_id=acme", {{"x", "GIF87a...", std::nullopt, std::nullopt}}, w.clerk).status,
            200);
  EXPECT_EQ(w.text("SELECT mime_type FROM documents WHERE id = '" + id + "'"), "text/html");

  const auto all = w.get("/api/v1/documents?company_id=acme", w.clerk).json()["items"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["filename"], "document");  // the newest first, a part without a name
  EXPECT_EQ(all[0]["transaction_id"], nullptr);
  EXPECT_EQ(all[1]["id"], id);
  // The list describes documents without sending their content.
  EXPECT_FALSE(all[1].contains("data"));
  const auto linked = w.get("/api/v1/documents?company_id=acme&transaction_id=7", w.clerk).json()["items"];
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0]["transaction_id"], 7);
  // Without a company the list is that of "default", which is empty although acme has two
  // documents.
  EXPECT_EQ(w.get("/api/v1/documents", w.admin).json()["items"], Json::array());

  // The company of the query is the company used: without it the document
  // of acme is not found in "default".
  EXPECT_EQ(w.get("/api/v1/documents/download?id=" + id).status, 404);
  const auto down = w.get("/api/v1/documents/download?company_id=acme&id=" + id, w.clerk);
  ASSERT_EQ(down.status, 200);
  EXPECT_EQ(down.body, pdf);
  // Served as what the bytes are, not as the "text/html" the client claimed.
  EXPECT_EQ(down.header("content-type"), "application/pdf");
  EXPECT_EQ(down.header("content-disposition"), "inline; filename=\"factuur.pdf\"");
  EXPECT_EQ(down.header("x-content-type-options"), "nosniff");

  // A delete looks within the company as well: without it the id is not found and the row stays.
  // Deleting twice gives 404 the second time, not a second success.
  EXPECT_EQ(w.del("/api/v1/documents/delete?id=" + id).status, 404);
  EXPECT_EQ(w.del("/api/v1/documents/delete?company_id=acme&id=" + id, w.clerk).json()["status"], "deleted");
  EXPECT_EQ(w.del("/api/v1/documents/delete?company_id=acme&id=" + id, w.clerk).status, 404);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents"), 1);
}

TEST(DocumentStore, UnknownContentIsAnAttachment) {
  DocumentsWorld w;
  const auto up = upload(w, "%PDF-x");
  const std::string id = up.json()["id"];
  // A row written by another route may hold anything; it is never served as
  // a page.
  w.api.exec("UPDATE documents SET data = CAST('<svg onload=alert(1)>' AS BLOB), mime_type = 'image/svg+xml', "
             "filename = 'x\".svg'");
  // The bytes match no known signature, so the stored image/svg+xml is ignored and the browser is
  // told to save the file. The quote in the name becomes an underscore, as it would otherwise end
  // the quoted file name in the header.
  const auto down = w.get("/api/v1/documents/download?id=" + id);
  EXPECT_EQ(down.header("content-type"), "application/octet-stream");
  EXPECT_EQ(down.header("content-disposition"), "attachment; filename=\"x_.svg\"");
}

TEST(DocumentStore, FileModeKeepsTheFileBelowTheCompanyFolder) {
  DocumentsWorld w;
  w.file_mode();
  // Control bytes and 0xFF show that the content passes through form, disk and download unchanged.
  const std::string pdf = "%PDF-1.7\n\x01\x02 binary \xFF";
  const auto up = w.post_form("/api/v1/documents?company_id=A", {{"file", pdf, "factuur 2024/03.pdf", "application/pdf"}});
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string id = up.json()["id"];
  EXPECT_EQ(up.json()["filename"], "factuur 2024/03.pdf");
  // On disk the name is the document id, an underscore and the file name with its space and slash
  // replaced; a slash left in would mean a subfolder. The reply keeps the name as the user gave
  // it.
  const auto expected = w.files.path() / "A" / (id + "_factuur_2024_03.pdf");
  ASSERT_EQ(w.stored_files(), std::vector<std::filesystem::path>{expected});
  EXPECT_EQ(read_file(expected), pdf);
  EXPECT_EQ(std::filesystem::status(expected).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  EXPECT_EQ(w.text("SELECT storage_path FROM documents"), expected.string());
  // Length "0" means the data column is empty but not null, which would read "<null>"; the content
  // is on disk only.
  EXPECT_EQ(w.text("SELECT length(data) FROM documents"), "0");

  const auto down = w.get("/api/v1/documents/download?company_id=A&id=" + id);
  EXPECT_EQ(down.body, pdf);
  // Deleting the document must take the file along, not just the row.
  EXPECT_EQ(w.del("/api/v1/documents/delete?company_id=A&id=" + id).status, 200);
  EXPECT_TRUE(w.stored_files().empty());
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents"), 0);
}

TEST(DocumentStore, FileModeRefusalsAndFailuresLeaveNothing) {
  DocumentsWorld w;
  w.file_mode();
  // Both companies exist, so the refusals below are about their names as folders: ".." would lead
  // out of the storage root. The second literal is split because "\x01b" would be read as a single
  // escape.
  w.api.add_company("..");
  w.api.add_company(std::string("a\x01" "b"));
  for (const std::string company : {"..", "a%01b"}) {
    const auto r = upload(w, "%PDF-x", "?company_id=" + company);
    EXPECT_EQ(r.status, 403) << company;
    // With position 0, rfind tests whether the key starts with this text, so a longer key passes
    // too.
    EXPECT_EQ(error_key_of(r).rfind("error.access_denied", 0), 0u) << r.body;
    EXPECT_TRUE(w.stored_files().empty());
  }
  // A company that does not exist: the insert fails and takes its file along.
  const auto ghost = upload(w, "%PDF-x", "?company_id=ghost");
  EXPECT_EQ(ghost.status, 400);
  EXPECT_EQ(error_key_of(ghost), "error.invalid_company_id");
  EXPECT_TRUE(w.stored_files().empty());
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM documents"), 0);

  // Long names are cut, not refused by the file system.
  const std::string name = std::string(300, 'n') + ".pdf";
  const auto longer = upload(w, "%PDF-x", "?company_id=A", name);
  ASSERT_EQ(longer.status, 200) << longer.body;
  ASSERT_EQ(w.stored_files().size(), 1u);
  // The id's 36 characters, an underscore and 150 characters of the name. Uncut it would be 36 + 1
  // + 304 = 341, more than common file systems allow. The database keeps the full name.
  EXPECT_EQ(w.stored_files()[0].filename().string().size(), 36u + 1 + 150);
  EXPECT_EQ(w.text("SELECT filename FROM documents"), name);
}
