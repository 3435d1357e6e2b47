// The writer fed one journal and one booking at a time, as the export
// streams them from the database.
#include <functional>

#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "golden.hpp"
#include "schema_check.hpp"

namespace morvinta::xaf_test {
namespace {

// The golden file's head without its journals, the totals of its lines and
// its bookings handed over one journal and one booking at a time.
struct Streamed {
  xaf::XafExportFile head;
  xaf::XafBookingTotals totals;
  xaf::XafBookingSource bookings;

  Streamed() : head(golden_file()) {
    for (const auto& j : head.journals) {
      for (const auto& t : j.transactions) {
        for (const auto& l : t.lines) totals.add(l.debit_credit, l.amount);
      }
    }
    bookings = [journals = head.journals](xaf::XafBookingWriter& out) {
      for (const auto& j : journals) {
        out.journal(j);
        for (const auto& t : j.transactions) out.transaction(t);
      }
    };
    head.journals.clear();
  }
};

TEST(XafStreamedWriter, BookingsHandedOverOneAtATimeGiveTheSameBytes) {
  const Streamed streamed;
  const auto& [head, totals, bookings] = streamed;
  // With the totals given beforehand, and with them counted as the bookings pass.
  xaf::StringSink given, counted;
  xaf::write_xaf32_auditfile(given, head, totals, bookings);
  xaf::write_xaf32_auditfile(counted, head, bookings);
  EXPECT_EQ(given.bytes, kGoldenText);
  EXPECT_EQ(counted.bytes, kGoldenText);
  expect_valid_audit_file(counted.bytes, "streamed");
}

// Totals given beforehand that the lines handed over do not sum to refuse
// the file before its end; the same totals at another scale, written alike,
// do not.
TEST(XafStreamedWriter, TotalsTheLinesDoNotSumToRefuseTheFile) {
  const Streamed streamed;
  const auto& [head, right, bookings] = streamed;
  const auto cent = core::Decimal::parse("0.01");
  struct Case {
    const char* what;
    std::function<void(xaf::XafBookingTotals&)> change;
    bool refused;
  };
  const Case cases[] = {
      {"a line more", [](auto& t) { ++t.lines_count; }, true},
      {"a line fewer", [](auto& t) { --t.lines_count; }, true},
      {"a cent more debit", [&](auto& t) { t.total_debit = t.total_debit + cent; }, true},
      {"a cent less credit", [&](auto& t) { t.total_credit = t.total_credit - cent; }, true},
      {"the debit at three places", [](auto& t) { t.total_debit = t.total_debit.with_scale(3); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto totals = right;
    c.change(totals);
    xaf::StringSink sink;
    if (!c.refused) {
      xaf::write_xaf32_auditfile(sink, head, totals, bookings);
      EXPECT_EQ(sink.bytes, kGoldenText);
      continue;
    }
    try {
      xaf::write_xaf32_auditfile(sink, head, totals, bookings);
      ADD_FAILURE() << "written";
    } catch (const core::ApiError& e) {
      EXPECT_EQ(e.kind(), core::ApiErrorKind::Export);
      EXPECT_NE(e.text().find("are not those their totals state"), std::string::npos) << e.text();
    }
    EXPECT_EQ(sink.bytes.find("</auditfile>"), std::string::npos);
  }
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
