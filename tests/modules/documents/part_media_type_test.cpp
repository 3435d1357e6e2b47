// A part's declared media type with a control character in it is no media
// type: the upload keeps "application/octet-stream", in what it stores and
// in what it lists back, and never the bytes as sent.
#include <gtest/gtest.h>

#include "documents_world.hpp"

using namespace morvinta::documents_test;

namespace {

const std::string kPdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";

struct BadType {
  const char* name;
  std::string type;
};

const std::vector<BadType> kBadTypes = {
    {"NUL", std::string("application/pdf\0x", 17)},
    {"CR", "application/pdf\rx"},
    {"LF", "application/pdf\nx"},
    {"ESC", "application/pdf\x1b[2J"},
    {"DEL", "application/pdf\x7f"},
    {"in a parameter", "application/pdf; name=\"a\x01.pdf\""},
};

}  // namespace

TEST(PartMediaType, DocumentUploadKeepsOnlyAMediaType) {
  DocumentsWorld w;
  for (const auto& bad : kBadTypes) {
    SCOPED_TRACE(bad.name);
    const auto r = w.post_form("/api/v1/documents?company_id=acme", {{"file", kPdf, "bon.pdf", bad.type}}, w.clerk);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = r.json()["id"].get<std::string>();
    EXPECT_EQ(w.text("SELECT mime_type FROM documents WHERE id = '" + id + "'"), "application/octet-stream");
  }
  const auto list = w.get("/api/v1/documents?company_id=acme", w.clerk);
  ASSERT_EQ(list.status, 200);
  const auto listed = list.json();  // the range below must not be a member of a temporary
  ASSERT_EQ(listed["items"].size(), kBadTypes.size());
  for (const auto& item : listed["items"]) EXPECT_EQ(item["mime_type"], "application/octet-stream");
  // A media type with its parameters is kept as it was sent.
  const auto good = w.post_form("/api/v1/documents?company_id=acme",
                                {{"file", kPdf, "bon.pdf", "application/pdf; name=\"bon.pdf\""}}, w.clerk);
  ASSERT_EQ(good.status, 200) << good.body;
  EXPECT_EQ(w.text("SELECT mime_type FROM documents WHERE id = '" + good.json()["id"].get<std::string>() + "'"),
            "application/pdf; name=\"bon.pdf\"");
}

TEST(PartMediaType, MobileCaptureKeepsOnlyAMediaType) {
  DocumentsWorld w;
  for (const auto& bad : kBadTypes) {
    SCOPED_TRACE(bad.name);
    const auto r = w.post_form("/api/v1/mobile-capture?company_id=acme", {{"file", kPdf, "bon.pdf", bad.type}}, w.clerk);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = std::to_string(r.json()["mailbox_message_id"].get<std::int64_t>());
    EXPECT_EQ(w.text("SELECT content_type FROM mailbox_attachments WHERE message_id = " + id),
              "application/octet-stream");
  }
  EXPECT_EQ(w.text("SELECT COUNT(*) FROM mailbox_attachments WHERE content_type <> 'application/octet-stream'"), "0");
  // A declared type that is one still decides.
  const auto html = w.post_form("/api/v1/mobile-capture?company_id=acme", {{"file", kPdf, "bon.pdf", "text/html"}},
                                w.clerk);
  EXPECT_EQ(html.status, 400);
  EXPECT_EQ(error_key_of(html), "error.mobile_capture.bad_content_type");
}
