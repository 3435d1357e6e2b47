// The writer fed one journal and one booking at a time, as the export
// streams them from the database.
#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "golden.hpp"
#include "schema_check.hpp"

namespace morvinta::xaf_test {
namespace {

TEST(XafStreamedWriter, BookingsHandedOverOneAtATimeGiveTheSameBytes) {
  const auto f = golden_file();
  xaf::XafBookingTotals totals;
  for (const auto& j : f.journals) {
    for (const auto& t : j.transactions) {
      for (const auto& l : t.lines) totals.add(l.debit_credit, l.amount);
    }
  }
  auto head = f;
  head.journals.clear();
  const xaf::XafBookingSource bookings = [&](xaf::XafBookingWriter& out) {
    for (const auto& j : f.journals) {
      out.journal(j);
      for (const auto& t : j.transactions) out.transaction(t);
    }
  };
  // With the totals given beforehand, and with them counted as the bookings pass.
  xaf::StringSink given, counted;
  xaf::write_xaf32_auditfile(given, head, totals, bookings);
  xaf::write_xaf32_auditfile(counted, head, bookings);
  EXPECT_EQ(given.bytes, kGoldenText);
  EXPECT_EQ(counted.bytes, kGoldenText);
  expect_valid_audit_file(counted.bytes, "streamed");
}

TEST(XafStreamedWriter, ABookingOutsideAJournalIsAnExportError) {
  const auto f = golden_file();
  xaf::StringSink sink;
  const xaf::XafBookingSource stray = [&](xaf::XafBookingWriter& out) {
    out.transaction(f.journals[0].transactions[0]);
  };
  EXPECT_THROW(xaf::write_xaf32_auditfile(sink, f, {}, stray), core::ApiError);
  EXPECT_THROW(xaf::write_xaf32_auditfile(sink, f, stray), core::ApiError);
}

}  // namespace
}  // namespace morvinta::xaf_test
