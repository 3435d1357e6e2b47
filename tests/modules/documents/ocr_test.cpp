// Receipt OCR through a real server: the switch and the rate limit, the
// service engine (a fake on 127.0.0.1), the Tesseract program for real on a
// rendered receipt and as small scripts, PDF text, and the learned rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <hpdf.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "documents_world.hpp"
#include "support/fake_kestrum.hpp"

using namespace morvinta::documents_test;
using Json = nlohmann::json;

namespace {

// Each test builds its own OcrWorld, changes the installation's settings or the fake service's
// answer, posts a file through extract() and checks the JSON that comes back. Settings and answers
// stay in force until they are replaced, so the order of steps inside a test matters. script()
// writes the small programs that take the place of Tesseract, and receipt() draws the pages that
// are really read.
const std::string kFakeJpeg("\xFF\xD8\xFF\xE0 fake jpeg", 14);

// The base and the fake service are constructed before the constructor body runs, so both the
// settings store and the service's address exist when the settings are written.
struct OcrWorld : DocumentsWorld {
  FakeKestrum kestrum;
  OcrWorld() {
    api.set_setting("default", "ocr_enabled", "true");
    // The two extra slashes check that the address is joined cleanly: the fake must still see
    // "/v1/ocr", as the service test asserts.
    api.set_setting("default", "kestrum_service_url", kestrum.url() + "//");
  }
  // The part is declared image/jpeg whatever the content is, so tests that send a PDF or a PNG
  // also show that the declared type does not decide how the file is read.
  HttpResult extract(const std::string& content, const std::string& name = "bon.JPG",
                     const std::string& query = "?company_id=acme") {
    return post_form("/api/v1/ocr/extract" + query, {{"file", content, name, "image/jpeg"}});
  }
};

std::string script(const TempDir& dir, const std::string& body) {
  // The name is fixed because the server refuses to run a program not called tesseract. A second
  // call with the same dir overwrites the first script.
  const auto path = dir / "tesseract";
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// A page with the two receipt lines in 16 pt Helvetica; with `png` the page
// rendered at 300 dpi as a PNG file, else the PDF itself.
std::string receipt(bool png, const std::vector<std::string>& lines) {
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  HPDF_Page page = HPDF_AddPage(pdf);
  HPDF_Page_SetWidth(page, 320);
  HPDF_Page_SetHeight(page, 160);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, HPDF_GetFont(pdf, "Helvetica", nullptr), 16);
  // PDF coordinates start at the bottom left, so the text begins near the top and moves down: on a
  // page 160 high the baselines are 120, 90 and 60.
  float y = HPDF_Page_GetHeight(page) - 40;
  for (const auto& l : lines) {
    HPDF_Page_TextOut(page, 30, y, l.c_str());
    y -= 30;
  }
  HPDF_Page_EndText(page);
  HPDF_SaveToStream(pdf);
  // The stream size is known only after the save, and the bytes must be copied out before
  // HPDF_Free releases the document with its stream.
  std::string bytes(HPDF_GetStreamSize(pdf), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  HPDF_Free(pdf);
  if (!png) return bytes;
  // Poppler reads from this buffer without copying it, so the buffer is declared before the
  // document and outlives it.
  std::vector<char> data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  std::unique_ptr<poppler::page> p(doc->create_page(0));
  poppler::page_renderer renderer;
  // At 300 dpi the page of 320 by 160 points becomes about 1333 by 667 pixels, since a point is
  // 1/72 inch. The picture carries no text layer, so its words can come only from recognition.
  const poppler::image image = renderer.render_page(p.get(), 300, 300);
  TempDir dir;
  const auto file = dir / "receipt.png";
  image.save(file.string(), "png");
  return read_file(file);
}

// The shell looks the program up in PATH and gives a non-zero status when it is not found.
bool have_tesseract() { return std::system("tesseract --version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(Ocr, SwitchedOffAndRateLimited) {
  OcrWorld w;
  // The switch is compared exactly: "TRUE" does not count as "true" and leaves OCR off.
  w.api.set_setting("default", "ocr_enabled", "TRUE");
  const auto off = w.extract(kFakeJpeg);
  EXPECT_EQ(off.status, 400);
  EXPECT_EQ(error_key_of(off), "error.ocr.disabled");
  w.api.set_setting("default", "ocr_enabled", "true");
  w.kestrum.answer(200, R"({"text": "x"})");
  // The request refused above does not use up the allowance: twenty readings still pass after it,
  // and the next one gets 429.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(w.extract(kFakeJpeg).status, 200) << i;
  const auto limited = w.extract(kFakeJpeg);
  EXPECT_EQ(limited.status, 429);
  EXPECT_NE(limited.body.find("error.ocr.rate_limited"), std::string::npos);
}

TEST(Ocr, ServiceReadingBecomesAProposal) {
  OcrWorld w;
  // The fractional bbox value checks that coordinates which are not whole numbers do not spoil the
  // reading.
  w.kestrum.answer(200, R"({"text": "Totaal 12,10\nBTW 21% 2,10", "lines": [{"text": "Totaal 12,10", "bbox": {"x": 12.5}}]})");
  const auto r = w.extract(kFakeJpeg);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j.size(), 19u);
  EXPECT_EQ(j["source"], "kestrum");
  EXPECT_EQ(j["filename"], "bon.JPG");
  EXPECT_EQ(j["total"], "12.10");
  EXPECT_EQ(j["vat_amount"], "2.10");
  EXPECT_EQ(j["vat_rate"], 21);
  // The subtotal is not in the text but derived: 12.10 less 2.10 is 10.00. As 21% of 10.00 is
  // 2.10, the VAT also counts as consistent.
  EXPECT_EQ(j["subtotal"], "10.00");
  EXPECT_EQ(j["vat_lines"], (Json::array({{{"rate", 21}, {"amount", "2.10"}}})));
  EXPECT_EQ(j["validation"]["vat_consistent"], true);
  const auto seen = w.kestrum.requests();
  // One upload makes one call to the service. The assertion also stops the test before seen[0]
  // could index an empty list.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/ocr?profile=mobile");
  ASSERT_EQ(seen[0].parts.size(), 1u);
  EXPECT_EQ(seen[0].parts[0].name, "image");
  EXPECT_EQ(seen[0].parts[0].content, kFakeJpeg);

  w.kestrum.answer(503, "overloaded");
  // With the engine fixed to the service, its failure is reported as such, with status and body,
  // and is not folded into the "no engine available" error.
  w.api.set_setting("default", "ocr_engine", "kestrum");
  const auto down = w.extract(kFakeJpeg);
  EXPECT_EQ(down.status, 400);
  EXPECT_NE(down.body.find("kestrum returned 503 Service Unavailable: overloaded"), std::string::npos) << down.body;
}

TEST(Ocr, NoEngineAndRefusedPrograms) {
  OcrWorld w;
  TempDir dir;
  // With no engine chosen both are tried, so both must fail here: the address has no service
  // behind it and the program path does not exist. Each reason comes back under its engine's name.
  w.api.set_setting("default", "kestrum_service_url", "http://127.0.0.1:1");
  w.api.set_setting("default", "ocr_binary_path", (dir / "missing" / "tesseract").string());
  const auto none = w.extract(kFakeJpeg);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(error_key_of(none), "error.ocr.no_engine_available");
  const auto params = none.json()["error_params"];
  // Only the start is compared, because the rest of the message depends on the system.
  EXPECT_EQ(params["kestrum"].get<std::string>().rfind("kestrum call failed: ", 0), 0u);
  EXPECT_EQ(params["tesseract"].get<std::string>().rfind("cannot run tesseract at ", 0), 0u);

  // The setting names a program: only one called tesseract runs.
  w.api.set_setting("default", "ocr_engine", "tesseract");
  // This program exists and can be run, so the refusal can only come from its name.
  w.api.set_setting("default", "ocr_binary_path", "/bin/sh");
  const auto shell = w.extract(kFakeJpeg);
  EXPECT_EQ(error_key_of(shell), "error.ocr.binary_missing");
  EXPECT_NE(shell.body.find("only a program named tesseract"), std::string::npos);
  // A company's own service address is never used: OCR settings are the
  // installation's.
  w.api.set_setting("acme", "kestrum_service_url", w.kestrum.url());
  // The installation's address still points at the closed port while acme's points at the live
  // fake. A reading that succeeded, or a request recorded by the fake, would show that the
  // company's value was used.
  w.api.set_setting("default", "ocr_engine", "kestrum");
  EXPECT_EQ(w.extract(kFakeJpeg).status, 400);
  EXPECT_TRUE(w.kestrum.requests().empty());
  // Nor is anything but http(s).
  w.api.set_setting("default", "kestrum_service_url", "file:///etc/passwd");
  EXPECT_NE(w.extract(kFakeJpeg).body.find("only http and https"), std::string::npos);
}

TEST(Ocr, ScriptedProgramExitAndBanner) {
  OcrWorld w;
  TempDir dir;
  w.api.set_setting("default", "ocr_engine", "tesseract");
  struct Case {
    std::string body;
    int status;
    std::string expect;
  };
  // The program is first asked for --version and then run on the image. The first script prints
  // its banner on stderr, which is accepted, and fails on the image; the second gives no banner;
  // the third wants a lower-case .jpg path although the upload is bon.JPG, and writes its text to
  // "$2.txt", where the server reads it.
  const std::vector<Case> cases = {
      {"[ \"$1\" = --version ] && { echo 'tesseract 9.9' >&2; exit 0; }\necho 'bad image' >&2; exit 3", 400,
       "OCR failed: tesseract exited with exit status: 3: bad image"},
      {"exit 0", 400, "tesseract returned no version banner"},
      {"[ \"$1\" = --version ] && { echo 'tesseract 9.9'; exit 0; }\ncase \"$1\" in *.jpg) ;; *) exit 9;; esac\n"
       "printf 'Totaal 12,10\\n' > \"$2.txt\"",
       200, "12.10"},
  };
  for (const auto& c : cases) {
    // All scripts share one path, so a banner remembered by path alone would make the second case
    // fail.
    w.api.set_setting("default", "ocr_binary_path", script(dir, c.body));
    const auto r = w.extract(kFakeJpeg);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find(c.expect), std::string::npos) << r.body;
  }
  // The status describes the script left by the last case, so the case with a working banner has
  // to stay last.
  const auto status = w.get("/api/v1/ocr/status").json();
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["version"], "tesseract 9.9");
  EXPECT_EQ(status["enabled"], true);
}

TEST(Ocr, PdfTextAndRenderedReceipt) {
  OcrWorld w;
  w.api.set_setting("default", "ocr_engine", "tesseract");
  // The program cannot run, so this reading succeeds only because the PDF's own text is used
  // without an engine.
  w.api.set_setting("default", "ocr_binary_path", "/nonexistent/tesseract");
  const std::string pdf = receipt(false, {"Bakkerij De Zon Utrecht", "BTW 21% 2,10", "Totaal 12,10"});
  const auto text = w.extract(pdf, "bon.pdf");
  ASSERT_EQ(text.status, 200) << text.body;
  EXPECT_EQ(text.json()["source"], "pdf");
  EXPECT_EQ(text.json()["supplier_guess"], "Bakkerij De Zon Utrecht");

  // The skip comes after the PDF checks, so those run on machines without Tesseract too.
  if (!have_tesseract()) GTEST_SKIP() << "tesseract is not installed";
  w.api.set_setting("default", "ocr_binary_path", "");
  w.api.set_setting("default", "ocr_languages", "nld");
  const auto r = w.extract(receipt(true, {"BTW 21% 2,10", "Totaal 12,10"}), "bon.png");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["source"], "tesseract");
  EXPECT_EQ(r.json()["total"], "12.10") << r.json()["raw_text"];
  EXPECT_EQ(r.json()["vat_amount"], "2.10");
}

TEST(Ocr, LearnedRulesExactBeforeSubstring) {
  OcrWorld w;
  const auto learn = [&](const std::string& supplier, const std::string& account) {
    return w.api.client().post_json("/api/v1/ocr/learn?company_id=acme",
                                    Json{{"supplier", supplier}, {"account_id", account}, {"company_id", "acme"}},
                                    w.session(w.clerk));
  };
  const auto first = learn("Albert Heijn B.V.", "4000");
  ASSERT_EQ(first.status, 200) << first.body;
  // The pattern is the name in lower case with punctuation turned into spaces and the ends
  // trimmed. The spelling below, with its hyphen and capitals, gives the same pattern and so
  // updates this rule instead of adding one.
  EXPECT_EQ(first.json()["supplier_pattern"], "albert heijn b v");
  EXPECT_EQ(learn("ALBERT-HEIJN b.v.", "4010").json()["supplier_pattern"], "albert heijn b v");
  const auto rules = w.get("/api/v1/ocr/rules?company_id=acme&supplier=Heijn", w.clerk).json()["items"];
  ASSERT_EQ(rules.size(), 1u);
  // Both spellings counted towards one rule, and the account taught last replaced the earlier one.
  EXPECT_EQ(rules[0]["times_used"], 2);
  EXPECT_EQ(rules[0]["account_id"], "4010");
  // Nothing is left of this name once punctuation is removed, and an empty pattern is refused
  // because it could match any supplier.
  EXPECT_EQ(learn("---", "4000").status, 400);

  // "shop" is taught more often than "shop 12", so a choice by use count alone would pick the
  // wrong rule for the supplier "Shop 12".
  for (int i = 0; i < 9; ++i) learn("shop", "4100");
  for (int i = 0; i < 3; ++i) learn("shop 12", "4200");
  w.kestrum.answer(200, R"({"text": "Shop 12\nTotaal 5,00"})");
  const auto r = w.extract(kFakeJpeg).json();
  EXPECT_EQ(r["matched_pattern"], "shop 12");
  EXPECT_EQ(r["match_kind"], "exact");
  EXPECT_EQ(r["confidence"], "medium");
  EXPECT_EQ(r["suggested_account_id"], "4200");

  const auto dismissed = w.api.client().post_json("/api/v1/ocr/rules/dismiss?company_id=acme",
                                                  Json{{"company_id", "acme"}, {"supplier_pattern", "shop 12"}},
                                                  w.session(w.clerk));
  EXPECT_NE(dismissed.json()["dismissed_at"].get<std::string>().find("+00:00"), std::string::npos);
  // The service still gives the same text. With the exact rule dismissed, "shop" matches as part
  // of "shop 12", and its confidence is low despite nine uses.
  const auto after = w.extract(kFakeJpeg).json();
  EXPECT_EQ(after["matched_pattern"], "shop");
  EXPECT_EQ(after["match_kind"], "substring");
  EXPECT_EQ(after["confidence"], "low");
  EXPECT_EQ(w.del("/api/v1/ocr/rules?company_id=acme&supplier_pattern=shop", w.clerk).json()["status"], "deleted");
  // The second delete finds nothing, which shows that the first removed the rule rather than
  // hiding it.
  EXPECT_EQ(w.del("/api/v1/ocr/rules?company_id=acme&supplier_pattern=shop", w.clerk).status, 404);
}
