// Query-string records: (record, query) -> record or the exact 400 text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "http/records/records.hpp"

namespace {

// Each case pairs a pointer to one instantiation of outcome with a query string and the expected
// text. outcome reads the query into a record and turns either the record or the refusal into one
// string, so a single parameterized test serves all these record types. The records describe their
// fields in QuerySpec specializations or, in one case, in their own body, and that description has
// to be visible before outcome is instantiated for the type. The raw key-value reader has no
// record type and is tested on its own at the end.
struct CompanyQuery {
  // Optional keeps an absent key (null) apart from a key with no text: both "company_id=" and a
  // bare "company_id" give "".
  std::optional<std::string> company_id;
};
// Described in its own body, as a route module may keep it.
struct LegalFormQuery {
  // A plain string is required, but it may be empty: "" is refused as a missing field, while
  // "legal_form=" is read.
  std::string legal_form;

  static constexpr std::string_view query_name = "LegalFormQuery";
  // A member function's body sees its class as complete, so the list can point to members of the
  // struct it sits in.
  static constexpr auto query_fields() {
    return std::make_tuple(morvinta::http::records::field("legal_form", &LegalFormQuery::legal_form));
  }
};
struct ReportPeriodQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::string> date;
};
struct IcpQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  // The initializer is no default for the reader: "year=2025" is refused for want of quarter. The
  // type alone sets the range, so 0 and 9 pass and 256 is too large.
  std::uint8_t quarter = 0;
};
struct ForecastQuery {
  std::optional<std::string> company_id;
  // For an unsigned field a minus sign is just a bad digit, so -1 gives kDigit and not kSmall.
  std::optional<std::uint32_t> weeks;
  std::optional<std::int64_t> payment_days;
};
struct FiledPeriodQuery {
  std::optional<std::string> company_id;
  // With only period_type given, two required fields are absent, and the refusal names this one,
  // the earlier in the field list.
  std::int32_t fiscal_year = 0;
  std::string period_type;
  std::int64_t period_number = 0;
};
struct PackageQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  bool include_attachments = true;
  bool force = false;
  std::optional<bool> allow_global;
};

}  // namespace

namespace morvinta::http::records {
template <>
struct QuerySpec<CompanyQuery> {
  static constexpr std::string_view name = "CompanyQuery";
  static constexpr auto fields = std::make_tuple(field("company_id", &CompanyQuery::company_id));
};
template <>
struct QuerySpec<ReportPeriodQuery> {
  static constexpr std::string_view name = "ReportPeriodQuery";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &ReportPeriodQuery::company_id),
                      field("fiscal_year", &ReportPeriodQuery::fiscal_year), field("date", &ReportPeriodQuery::date));
};
template <>
struct QuerySpec<IcpQuery> {
  static constexpr std::string_view name = "IcpQuery";
  // Tuple order sets the order of keys in the JSON, whatever the query's order:
  // "quarter=9&year=2024" comes out with year first.
  static constexpr auto fields = std::make_tuple(field("company_id", &IcpQuery::company_id),
                                                 field("year", &IcpQuery::year), field("quarter", &IcpQuery::quarter));
};
template <>
struct QuerySpec<ForecastQuery> {
  static constexpr std::string_view name = "LiquidityForecastQuery";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &ForecastQuery::company_id), field("weeks", &ForecastQuery::weeks),
                      field("payment_days", &ForecastQuery::payment_days));
};
template <>
struct QuerySpec<FiledPeriodQuery> {
  static constexpr std::string_view name = "FiledPeriodQuery";
  static constexpr auto fields = std::make_tuple(
      field("company_id", &FiledPeriodQuery::company_id), field("fiscal_year", &FiledPeriodQuery::fiscal_year),
      field("period_type", &FiledPeriodQuery::period_type), field("period_number", &FiledPeriodQuery::period_number));
};
template <>
struct QuerySpec<PackageQuery> {
  static constexpr std::string_view name = "AccountantPackageQuery";
  // defaults_to lets a plain bool be absent from the query. allow_global needs none, because an
  // absent optional is read as null.
  static constexpr auto fields = std::make_tuple(
      field("company_id", &PackageQuery::company_id), field("year", &PackageQuery::year),
      field("include_attachments", &PackageQuery::include_attachments, defaults_to(true)),
      field("force", &PackageQuery::force, defaults_to(false)), field("allow_global", &PackageQuery::allow_global));
};
}  // namespace morvinta::http::records

namespace {

using namespace morvinta::http;
namespace rec = morvinta::http::records;

// "=" and the record's JSON when read, else the refusal's text without its
// prefix.
template <class T>
std::string outcome(const std::string& query) {
  Request request;
  request.query = query;
  try {
    // The leading "=" keeps a record from ever matching a row that expects a refusal.
    return "=" + rec::to_json_text(rec::read_query<T>(request));
  } catch (const rec::Rejection& r) {
    // A non-fatal check is needed here, since gtest's ASSERT macros work only in functions that
    // return void.
    EXPECT_EQ(r.status, 400);
    const std::string prefix = "Failed to deserialize query string: ";
    EXPECT_EQ(r.text.substr(0, prefix.size()), prefix);
    return r.text.substr(prefix.size());
  }
}

struct QueryCase {
  // Instantiations of outcome share this signature whatever their record type, so rows for
  // different records fit in one table.
  std::string (*read)(const std::string&);
  std::string query;
  std::string expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of QueryCase.
// Failures then show the query instead of raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << "?" << c.query; }

class Query : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Query, ReadsOrRefuses) { EXPECT_EQ(GetParam().read(GetParam().query), GetParam().expected); }

constexpr auto company = &outcome<CompanyQuery>;
constexpr auto period = &outcome<ReportPeriodQuery>;
constexpr auto icp = &outcome<IcpQuery>;
constexpr auto forecast = &outcome<ForecastQuery>;
constexpr auto package = &outcome<PackageQuery>;

const std::string kEmpty = "cannot parse integer from empty string";
const std::string kDigit = "invalid digit found in string";
const std::string kLarge = "number too large to fit in target type";
const std::string kSmall = "number too small to fit in target type";

// Names are matched exactly after percent-decoding, so "company%5Fid" is found while "Company_ID"
// and a name with a trailing space count as unknown keys. Unknown keys are skipped even when
// repeated. A pair splits at its first "=", leaving "a=b" as a value. Broken escapes such as "%zz"
// stay as written, and bytes that are not UTF-8 become U+FFFD, one for the whole cut-off sequence
// F0 9F 98. One expected literal is split before its "b", which would otherwise be taken as
// another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    KeysAndTexts, Query,
    ::testing::Values(
        QueryCase{company, "", R"(={"company_id":null})"},
        QueryCase{&outcome<LegalFormQuery>, "", "missing field `legal_form`"},
        QueryCase{&outcome<LegalFormQuery>, "legal_form=", R"(={"legal_form":""})"},
        QueryCase{company, "company_id=", R"(={"company_id":""})"},
        QueryCase{company, "company_id", R"(={"company_id":""})"},
        QueryCase{company, "company_id=a&company_id=a", "duplicate field `company_id`"},
        QueryCase{company, "Company_ID=x&company_id%20=y", R"(={"company_id":null})"},
        QueryCase{company, "company%5Fid=x", R"(={"company_id":"x"})"},
        QueryCase{company, "foo=1&foo=2&company_id=x", R"(={"company_id":"x"})"},
        QueryCase{company, "&&company_id=x&&=y&", R"(={"company_id":"x"})"},
        QueryCase{company, "company_id=a=b", R"(={"company_id":"a=b"})"},
        QueryCase{company, "company_id=a%25b", R"(={"company_id":"a%b"})"},
        QueryCase{company, "company_id=%zz%4", R"(={"company_id":"%zz%4"})"},
        QueryCase{company, "company_id=%C3%A9", "={\"company_id\":\"\xC3\xA9\"}"},
        QueryCase{company, "company_id=a%E9b", "={\"company_id\":\"a\xEF\xBF\xBD" "b\"}"},
        QueryCase{company, "company_id=%F0%9F%98", "={\"company_id\":\"\xEF\xBF\xBD\"}"},
        QueryCase{period, "date=a+b", R"(={"company_id":null,"fiscal_year":null,"date":"a b"})"},
        QueryCase{period, "date=a%2Bb", R"(={"company_id":null,"fiscal_year":null,"date":"a+b"})"}));

// Decoding comes before number parsing: "+2024" turns into a space and digits and fails, while
// "%2B2024" has a real plus sign and passes. Digits are taken from the left, so "99999999999x"
// overflows 32 bits before the "x" is reached and gives kLarge. Pairs are also taken in order:
// "year=abc&year=2024" stops at the bad first value, but in "year=2024&year=abc" the repeated key
// is refused before its value is parsed.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Query,
    ::testing::Values(
        QueryCase{period, "fiscal_year=", kEmpty},
        QueryCase{period, "fiscal_year", kEmpty},
        QueryCase{period, "fiscal_year=2024.0", kDigit},
        QueryCase{period, "fiscal_year=%202024", kDigit},
        QueryCase{period, "fiscal_year=+2024", kDigit},
        QueryCase{period, "fiscal_year=%2B2024", R"(={"company_id":null,"fiscal_year":2024,"date":null})"},
        QueryCase{period, "fiscal_year=002024", R"(={"company_id":null,"fiscal_year":2024,"date":null})"},
        QueryCase{period, "fiscal_year=-2147483648", R"(={"company_id":null,"fiscal_year":-2147483648,"date":null})"},
        QueryCase{period, "fiscal_year=2147483648", kLarge},
        QueryCase{period, "fiscal_year=-2147483649", kSmall},
        QueryCase{period, "fiscal_year=99999999999x", kLarge},
        QueryCase{period, "fiscal_year=-", kDigit},
        QueryCase{period, "fiscal_year=%2B", kDigit},
        QueryCase{period, "fiscal_year=1e3", kDigit},
        QueryCase{&outcome<ForecastQuery>, "payment_days=2147483648", R"(={"company_id":null,"weeks":null,"payment_days":2147483648})"},
        QueryCase{forecast, "payment_days=-1", R"(={"company_id":null,"weeks":null,"payment_days":-1})"},
        QueryCase{forecast, "payment_days=-9223372036854775809", kSmall},
        QueryCase{forecast, "weeks=-1", kDigit},
        QueryCase{forecast, "weeks=4294967295", R"(={"company_id":null,"weeks":4294967295,"payment_days":null})"},
        QueryCase{forecast, "weeks=4294967296", kLarge},
        QueryCase{icp, "year=2024&quarter=256", kLarge},
        QueryCase{icp, "year=2024&quarter=-1", kDigit},
        QueryCase{icp, "year=2024&quarter=0", R"(={"company_id":null,"year":2024,"quarter":0})"},
        QueryCase{icp, "quarter=9&year=2024", R"(={"company_id":null,"year":2024,"quarter":9})"},
        QueryCase{icp, "year=2025", "missing field `quarter`"},
        QueryCase{icp, "year=abc&year=2024", kDigit},
        QueryCase{icp, "year=2024&year=abc", "duplicate field `year`"},
        QueryCase{&outcome<FiledPeriodQuery>, "period_type=x", "missing field `fiscal_year`"}));

// Only lower-case true and false are accepted. A bare "force" is empty text and is refused; it
// does not switch the flag on. An optional flag with empty text is refused as well, and only its
// absence gives null.
INSTANTIATE_TEST_SUITE_P(
    Booleans, Query,
    ::testing::Values(
        QueryCase{package, "year=2024",
             R"(={"company_id":null,"year":2024,"include_attachments":true,"force":false,"allow_global":null})"},
        QueryCase{package, "year=2024&include_attachments=false&force=true&allow_global=true",
             R"(={"company_id":null,"year":2024,"include_attachments":false,"force":true,"allow_global":true})"},
        QueryCase{package, "year=2024&include_attachments=FALSE", "provided string was not `true` or `false`"},
        QueryCase{package, "year=2024&force", "provided string was not `true` or `false`"},
        QueryCase{package, "year=2024&allow_global=", "provided string was not `true` or `false`"}));

// Unlike read_query, the raw reader accepts a repeated key. It decodes "+" to a space in the same
// way and stores a bare key with an empty value.
TEST(RawQuery, KeepsTheLastValueOfAKey) {
  Request request;
  request.query = "relation_id=a&relation_id=b&company_id=c+d&flag";
  const rec::RawQueryMap map = rec::read_raw_query(request);
  EXPECT_EQ(map.at("relation_id"), "b");
  EXPECT_EQ(map.at("company_id"), "c d");
  EXPECT_EQ(map.at("flag"), "");
}

}  // namespace
