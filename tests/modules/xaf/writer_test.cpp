// The XAF 3.2 writer: the byte layout of the worked outline, totals,
// number forms, escaping and characters XML cannot carry.
#include <gtest/gtest.h>

#include "core/api_error.hpp"
#include "golden.hpp"
#include "schema_check.hpp"
#include "modules/xaf/audit_file.hpp"

namespace morvinta::xaf_test {
namespace {

TEST(XafWriter, ReproducesTheWorkedOutlineByteForByte) {
  const auto text = golden_bytes();
  EXPECT_EQ(text, kGoldenText);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101);  // 102 lines, no final line feed
  EXPECT_NE(text.back(), '\n');
  expect_valid_audit_file(text, "worked outline");
}

TEST(XafWriter, TotalsKeepTheLargestScaleAndNumbersTheirForm) {
  auto f = golden_file();
  // A reference into f, so the changes below reach the file that is written.
  auto& t = f.journals[0].transactions[0];
  // With the second line moved to debit at scale 0, the debits are 121.00 + 21 = 142.00, keeping
  // two decimals. No credit line is left, so that total is a bare 0.
  t.lines[1].debit_credit = core::DebitCredit::Debit;
  t.lines[1].amount = core::Decimal(21);
  // Numbers are right-aligned to nine characters: 7 gets eight spaces, -5 gets seven, nine digits
  // fit exactly, and ten are written in full rather than cut.
  const struct {
    std::int64_t id;
    const char* nr;
  } ids[] = {{7, "<nr>        7</nr>"}, {-5, "<nr>       -5</nr>"}, {123456789, "<nr>123456789</nr>"},
             {1234567890, "<nr>1234567890</nr>"}};
  for (const auto& c : ids) {
    t.id = c.id;
    // A new sink for each id, so a match cannot come from an earlier pass.
    xaf::StringSink sink;
    xaf::write_xaf32_auditfile(sink, f);
    EXPECT_NE(sink.bytes.find(c.nr), std::string::npos) << c.nr;
    EXPECT_NE(sink.bytes.find("<totalDebit>142.00</totalDebit>"), std::string::npos);
    EXPECT_NE(sink.bytes.find("<totalCredit>0</totalCredit>"), std::string::npos);
    expect_valid_audit_file(sink.bytes, c.nr);
  }
}

TEST(XafWriter, EscapesTextsAndReplacesWhatXmlCannotCarry) {
  auto f = golden_file();
  // XML 1.0 does not allow the control character 0x01, and the byte 0xFF never occurs in UTF-8.
  // Each becomes U+FFFD, the bytes EF BF BD, while the tab is allowed and stays.
  f.company_name = std::string("A&B <c> 'd' \"e\"\tf\x01g\xFFh");
  xaf::StringSink sink;
  xaf::write_xaf32_auditfile(sink, f);
  EXPECT_NE(sink.bytes.find("<companyName>A&amp;B &lt;c&gt; &apos;d&apos; &quot;e&quot;\tf\xEF\xBF\xBDg\xEF\xBF\xBDh"
                            "</companyName>"),
            std::string::npos);
  expect_valid_audit_file(sink.bytes, "escaped texts");
  // And it reads back.
  const auto parsed = xaf::parse_audit_file(sink.bytes);
  // Escapes are undone on reading, but the two replaced characters stay replaced: the original
  // bytes are lost.
  EXPECT_EQ(parsed.company_name, "A&B <c> 'd' \"e\"\tf\xEF\xBF\xBDg\xEF\xBF\xBDh");
}

TEST(XafWriter, EmptyBooksGiveZeroTotals) {
  auto f = golden_file();
  f.journals.clear();
  xaf::StringSink sink;
  xaf::write_xaf32_auditfile(sink, f);
  // No line lends the totals a scale, so they are 0 and not 0.00.
  EXPECT_NE(sink.bytes.find("<transactions>\n      <linesCount>0</linesCount>\n      <totalDebit>0</totalDebit>\n"
                            "      <totalCredit>0</totalCredit>\n    </transactions>"),
            std::string::npos);
  expect_valid_audit_file(sink.bytes, "empty books");
}

class FailingSink : public xaf::ByteSink {
 public:
  // The returned text is the sink's error report, which the writer has to turn into an exception.
  std::optional<std::string> write(std::string_view) override { return "disk full"; }
};

TEST(XafWriter, AFailedWriteIsAnExportError) {
  FailingSink sink;
  try {
    xaf::write_xaf32_auditfile(sink, golden_file());
    // Reached only when the writer returns normally despite the failed write.
    FAIL();
  } catch (const core::ApiError& e) {
    EXPECT_NE(std::string(e.what()).find("XML write error: disk full"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace morvinta::xaf_test
