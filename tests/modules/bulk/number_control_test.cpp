// Number control through a real server: gaps in the booking numbers per
// company, and duplicated, missing and unnumbered invoice references per
// sales or purchase journal and year.
#include <gtest/gtest.h>

#include "bulk_world.hpp"
#include "modules/bulk/number_control.hpp"

using namespace morvinta;
using namespace morvinta::bulk_test;

namespace {

// Ids are counted per company, so bookings of beta neither fill nor widen the gaps of acme.
TEST(NumberControl, GapsInTheBookingNumbersOfOneCompany) {
  BulkWorld w;
  // Without bookings there is no range: min and max are null rather than 0, and the other figures
  // are zero or empty.
  EXPECT_EQ(w.get("/api/v1/number-control/gaps?company_id=acme").body,
            (Json{{"min", nullptr}, {"max", nullptr}, {"present", 0}, {"expected", 0}, {"missing", 0},
                  {"gaps", Json::array()}})
                .dump());
  for (int i = 0; i < 9; ++i) w.book("acme", "2024-03-05", {{"40000", "1.00", D}, {"10000", "1.00", C}});
  for (int i = 0; i < 2; ++i) w.book("beta", "2024-03-05", {{"40000", "1.00", D}, {"10000", "1.00", C}});
  // Leaves 1, 2, 5, 6 and 9 of acme's nine: five present, 9 - 1 + 1 = 9 expected, 4 missing in two
  // runs of two.
  w.api.exec("DELETE FROM transactions WHERE company_id = 'acme' AND id IN (3, 4, 7, 8)");
  const auto r = w.get("/api/v1/number-control/gaps?company_id=acme");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, (Json{{"min", 1},
                          {"max", 9},
                          {"present", 5},
                          {"expected", 9},
                          {"missing", 4},
                          {"gaps", {{{"from", 3}, {"to", 4}, {"count", 2}}, {{"from", 7}, {"to", 8}, {"count", 2}}}}})
                        .dump());
  EXPECT_EQ(body_of(w.get("/api/v1/number-control/gaps?company_id=beta", w.admin))["gaps"], Json::array());
  // The same request succeeds for the admin just above, so the 403 comes from the default user's
  // rights and not from the data.
  EXPECT_EQ(w.get("/api/v1/number-control/gaps?company_id=beta").status, 403);
  // A repeated parameter is refused even when both values agree.
  EXPECT_EQ(w.get("/api/v1/number-control/gaps?company_id=acme&company_id=acme").status, 400);
}

TEST(NumberControl, InvoiceReferencesPerJournal) {
  BulkWorld w;
  // Five bookings give a ref_count of 4, as F2024-005 counts once there and shows up under
  // duplicates. ABC has no number and lands in non_numeric_refs.
  for (const char* ref : {"F2024-001", "F2024-002", "F2024-005", "F2024-005", "ABC"}) {
    w.book("acme", "2024-03-05", {{"13000", "1.00", D}, {"80000", "1.00", C}}, "VERKOOP", ref);
  }
  // A memorial booking is left out: counted, its 009 would stretch the range past 5.
  w.book("acme", "2024-03-05", {{"40000", "1.00", D}, {"16000", "1.00", C}}, "MEMO", "F2024-009");
  // Carries the number missing from 2024 but belongs to 2023, so F2024-004 must still be reported.
  w.book("acme", "2023-03-05", {{"13000", "1.00", D}, {"80000", "1.00", C}}, "VERKOOP", "F2024-004");
  const auto r = w.get("/api/v1/number-control/invoice-refs?company_id=acme&fiscal_year=2024");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, (Json{{"fiscal_year", 2024},
                          {"journals",
                           {{{"journal_id", "VERKOOP"},
                             {"journal_type", "Sales"},
                             {"ref_count", 4},
                             {"duplicates", {{{"ref", "F2024-005"}, {"count", 2}}}},
                             {"numeric_gaps",
                              {{{"prefix", "F2024-"}, {"from", 1}, {"to", 5}, {"missing", {"F2024-003", "F2024-004"}}}}},
                             {"non_numeric_refs", 1}}}}})
                        .dump());
  const auto missing = w.get("/api/v1/number-control/invoice-refs?company_id=acme");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `fiscal_year`");
}

TEST(NumberControl, SplittingReferences) {
  const struct {
    const char* ref;
    const char* prefix;  // nullptr: no usable number
    std::int64_t number;
    // Digits as written, leading zeros included: F2024-0007 gives 4, and 23 digits worth 1 give
    // 23.
    std::size_t width;
  } cases[] = {
      {"F2024-0007", "F2024-", 7, 4}, {"1001", "", 1001, 4},        {"INV-12 ", "INV-", 12, 2},
      {"-5", "-", 5, 1},              {"12A", nullptr, 0, 0},         {"ABC", nullptr, 0, 0},
      {"X\xC2\xA0" "7\xE3\x80\x80", "X\xC2\xA0", 7, 1},               {"A99999999999999999999", nullptr, 0, 0},
      {"00000000000000000000001", "", 1, 23},
  };
  for (const auto& c : cases) {
    // The number is the run of digits at the end once trailing blanks are gone, Unicode ones
    // included. A hyphen stays in the prefix, so "-5" is 5 and not negative, and a value too large
    // for std::int64_t yields nothing.
    const auto parts = bulk::split_invoice_ref(c.ref);
    if (c.prefix == nullptr) {
      EXPECT_FALSE(parts) << c.ref;
      continue;
    }
    ASSERT_TRUE(parts) << c.ref;
    EXPECT_EQ(parts->prefix, c.prefix) << c.ref;
    EXPECT_EQ(parts->number, c.number) << c.ref;
    EXPECT_EQ(parts->width, c.width) << c.ref;
  }
  // Between 10 and 14 the numbers 11, 12 and 13 are missing; the final 2 caps the list, and the
  // width of 4 pads them to 0011 and 0012.
  EXPECT_EQ(bulk::missing_numbers("F2024-", 4, {10, 14}, 10, 14, 2), (std::vector<std::string>{"F2024-0011", "F2024-0012"}));
}

}  // namespace
