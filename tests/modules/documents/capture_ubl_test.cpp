// Mobile capture and the UBL export through a real server.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents_world.hpp"

using namespace morvinta::documents_test;
using Json = nlohmann::json;

namespace {

// The explicit length of 11 covers the ten bytes written here plus the literal's closing zero, so
// the photo holds a NUL byte. It opens with JPEG start bytes, which the capture route needs to
// accept it.
const std::string kCapturedPhoto("\xFF\xD8\xFF\xE0 photo", 11);

// __FILE__ is relative to the build folder; tests run in one below it.
std::filesystem::path golden(const std::string& name) {
  // Looks for the golden file from the working folder first and from its parent next. An absolute
  // __FILE__ works too, because joining an absolute path to a base drops the base. When neither
  // exists the bare relative path comes back, so the mistake shows up at the reader of the file.
  const auto rel = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
  for (const auto& base : {std::filesystem::path("."), std::filesystem::path("..")}) {
    if (std::filesystem::exists(base / rel)) return base / rel;
  }
  return rel;
}

// A sales journal, its accounts and VAT codes, and a customer.
void sales_books(DocumentsWorld& w) {
  // VAT code H ties 21 percent to account 1500 and L ties 9 percent to 1510, so a booking's rate
  // can be told from the account its VAT line uses. The customer's name holds an ampersand and
  // angle brackets on purpose: the exported XML must escape them.
  w.api.exec(
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
      "('acme', 'VRK', 'Verkoop', 'Sales'), ('acme', 'INK', 'Inkoop', 'Purchase');"
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1300', 'Debiteuren', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss'), "
      "('acme', '1500', 'Te betalen btw hoog', 'Balance'), ('acme', '1510', 'Te betalen btw laag', 'Balance');"
      "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
      "('acme', 'H', 'Hoog', '21', '1500'), ('acme', 'L', 'Laag', '9', '1510');"
      "INSERT INTO relations (company_id, id, name, tax_ident, street_address_city, email) VALUES "
      "('acme', 'K1', 'Klant & Zonen <BV>', 'NL001', 'Utrecht', 'inkoop@klant.nl');"
      "UPDATE companies SET name = 'Acme BV', tax_ident = 'NL999', city = 'Delft' WHERE id = 'acme';"
      "INSERT INTO settings (company_id, key, value) VALUES ('acme', 'company_iban', 'NL91ABNA0417164300');");
}

// Writes a transaction straight into the tables, past the booking route and its checks, so a test
// can also store lines that do not balance. The description ends in the control byte 0x01, which
// XML 1.0 cannot carry and the export has to cope with.
void booking(DocumentsWorld& w, int id, const std::string& journal,
             const std::vector<std::tuple<std::string, std::string, std::string>>& lines) {
  w.api.exec("INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
             "VALUES ('acme', " + std::to_string(id) + ", '" + journal + "', 'Advies maart\x01', 3, 2024, '2024-03-05')");
  int nr = 1;
  // Lines are numbered from 1 in the order given and only the first gets customer K1, so callers
  // must put the receivable line first.
  for (const auto& [account, amount, side] : lines) {
    w.api.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
               "description, amount, debit_credit, relation_id) VALUES ('acme', " + std::to_string(id) + ", " +
               std::to_string(nr) + ", '" + account + "', '2024-03-05', 'r', '" + amount + "', '" + side + "', " +
               (nr == 1 ? "'K1'" : "NULL") + ")");
    ++nr;
  }
}

}  // namespace

TEST(MobileCapture, OneReceiptOnePendingMessage) {
  DocumentsWorld w;
  // Untidy input on purpose: the amount loses its spaces but keeps its comma, the currency comes
  // back as EUR, and the photo's type is accepted in capitals.
  const auto r = w.post_form("/api/v1/mobile-capture?company_id=acme",
                             {{"amount", " 12,50 "}, {"currency", " eur "}, {"photo", kCapturedPhoto, "IMG_1.jpg", "IMAGE/JPEG"}},
                             w.clerk);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j["status"], "saved");
  EXPECT_EQ(j["amount"], "12,50");
  EXPECT_EQ(j["currency"], "EUR");
  EXPECT_EQ(j["category"], nullptr);
  EXPECT_EQ(j["bytes"], kCapturedPhoto.size());
  const std::string id = std::to_string(j["mailbox_message_id"].get<std::int64_t>());
  EXPECT_EQ(w.text("SELECT subject FROM mailbox_messages WHERE id = " + id), "Mobile capture 12,50 EUR");
  // Has no WHERE clause, so it relies on this capture being the only message so far.
  EXPECT_EQ(w.text("SELECT company_id || '/' || folder || '/' || sender FROM mailbox_messages"), "acme/MOBILE/" + w.clerk);
  EXPECT_EQ(w.text("SELECT currency FROM mobile_captures WHERE mailbox_message_id = " + id), "EUR");
  EXPECT_EQ(w.text("SELECT filename FROM mailbox_attachments WHERE message_id = " + id), "IMG_1.jpg");

  // Two captures in the same millisecond take the next number.
  ASSERT_EQ(w.post_form("/api/v1/mobile-capture?company_id=acme", {{"file", kCapturedPhoto}}, w.clerk).status, 200);
  // Moves the stored numbers a million ahead, so the next capture finds higher numbers than the
  // earlier ones were given. It must be saved all the same.
  w.api.exec("UPDATE mailbox_messages SET imap_uid = imap_uid + 1000000");
  EXPECT_EQ(w.post_form("/api/v1/mobile-capture?company_id=acme", {{"file", kCapturedPhoto}}, w.clerk).status, 200);

  struct Refusal {
    std::vector<FormPart> parts;
    std::string key;
  };
  // One part may hold a file, whatever the field names. Both the bytes and the declared type must
  // be those of an image: HTML called image/jpeg is refused, and so is a real photo called
  // text/html.
  const std::vector<Refusal> refusals = {
      {{{"file", kCapturedPhoto, "a.jpg"}, {"image", kCapturedPhoto, "b.jpg"}}, "error.mobile_capture.multiple_files"},
      {{{"file", "<html>", "a.jpg", "image/jpeg"}}, "error.mobile_capture.bad_content_type"},
      {{{"file", kCapturedPhoto, "a.jpg", "text/html"}}, "error.mobile_capture.bad_content_type"},
      {{{"amount", "5"}}, "error.mobile_capture.no_file"},
  };
  for (const auto& c : refusals) {
    const auto refused = w.post_form("/api/v1/mobile-capture?company_id=acme", c.parts, w.clerk);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(error_key_of(refused), c.key);
  }
  // Three is the first capture plus the two bare ones. Equal counts in the three tables show that
  // a refused form leaves no half of a capture behind.
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_messages"), 3);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mailbox_attachments"), 3);
  EXPECT_EQ(w.api.count("SELECT COUNT(*) FROM mobile_captures"), 3);
  // The clerk belongs to acme only, so a valid photo for another company is refused.
  EXPECT_EQ(w.post_form("/api/v1/mobile-capture?company_id=default", {{"file", kCapturedPhoto}}, w.clerk).status, 403);
}

TEST(UblExport, SalesBookingAsInvoice) {
  DocumentsWorld w;
  sales_books(w);
  // A balanced sale: 121.00 receivable against 100.00 revenue and 21.00 VAT on account 1500, hence
  // 21 percent.
  booking(w, 42, "VRK", {{"1300", "121.00", "Debit"}, {"8000", "100.00", "Credit"}, {"1500", "21.00", "Credit"}});
  const auto down = w.get("/api/v1/ubl?company_id=acme&id=42", w.clerk);
  ASSERT_EQ(down.status, 200) << down.body;
  EXPECT_EQ(down.header("content-type"), "application/xml; charset=utf-8");
  EXPECT_EQ(down.header("content-disposition"), "attachment; filename=\"invoice-INV-2024-000042.xml\"");
  // The rate is stored as '21' but written with two decimals.
  EXPECT_NE(down.body.find("<cbc:Percent>21.00</cbc:Percent>"), std::string::npos);
  EXPECT_NE(down.body.find("<cbc:ID>S</cbc:ID>"), std::string::npos);
  // Compared byte for byte, so any change in the export's layout, order or escaping needs a new
  // golden file.
  EXPECT_EQ(down.body, read_file(golden("invoice-INV-2024-000042.xml")));
  // The preview must wrap the very same XML as the download, with its size counted in bytes.
  const auto preview = w.get("/api/v1/ubl/preview?company_id=acme&id=42", w.clerk).json();
  EXPECT_EQ(preview["filename"], "invoice-INV-2024-000042.xml");
  EXPECT_EQ(preview["xml"], down.body);
  EXPECT_EQ(preview["size_bytes"], down.body.size());
}

TEST(UblExport, Refusals) {
  DocumentsWorld w;
  sales_books(w);
  // The same amounts as the invoice that exports well; the purchase journal alone makes it
  // refused.
  booking(w, 1, "INK", {{"1300", "121.00", "Debit"}, {"8000", "100.00", "Credit"}, {"1500", "21.00", "Credit"}});
  // Uses the VAT accounts of both rates. The receivable of 209.00 also differs from 200 + 21 + 9 =
  // 230, yet the mixed rates are what must be reported.
  booking(w, 2, "VRK", {{"1300", "209.00", "Debit"}, {"8000", "200.00", "Credit"}, {"1500", "21.00", "Credit"},
                        {"1510", "9.00", "Credit"}});
  // Revenue and VAT make 121.00 while the customer owes 100.00.
  booking(w, 3, "VRK", {{"1300", "100.00", "Debit"}, {"8000", "100.00", "Credit"}, {"1500", "21.00", "Credit"}});
  // All of the credit is on the VAT account, so there is no revenue line to invoice.
  booking(w, 4, "VRK", {{"1300", "121.00", "Debit"}, {"1500", "121.00", "Credit"}});
  struct Case {
    int id;
    int status;
    std::string key;
  };
  // Number 99 is never booked, which is a 404 and not a refusal of the booking's content.
  for (const auto& c : std::vector<Case>{{1, 400, "error.ubl.not_sales_journal"},
                                         {2, 400, "error.ubl.mixed_vat_rates"},
                                         {3, 400, "error.ubl.totals_disagree"},
                                         {4, 400, "error.ubl.no_revenue"},
                                         {99, 404, "error.not_found"}}) {
    const auto r = w.get("/api/v1/ubl/preview?company_id=acme&id=" + std::to_string(c.id), w.clerk);
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_EQ(error_key_of(r), c.key) << c.id;
  }
  EXPECT_EQ(w.get("/api/v1/ubl/preview?company_id=acme", w.clerk).status, 400);
  // Company "default" has no booking 1 either, but the answer is 403 and not 404: access is
  // settled before the lookup.
  EXPECT_EQ(w.get("/api/v1/ubl/preview?company_id=default&id=1", w.clerk).status, 403);
}
