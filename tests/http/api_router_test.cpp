/*
 * Checks the parts that shape an answer without starting a server: the allowed CORS origins, the
 * mapping of core errors to status, JSON body and Retry-After, the rate limiter with the key it
 * files a caller under, and the cleaning of download names. Most tests walk a table of inputs and
 * expected results, so a new rule is usually a new row. The limiter takes the time as an argument,
 * which lets its tests cross windows of minutes without waiting. Its hits pile up within a test,
 * so the order of the calls there matters.
 */
#include <gtest/gtest.h>

#include "http/api_router.hpp"
#include "http/download_names.hpp"
#include "http/errors.hpp"
#include "http/rate_limiter.hpp"

using namespace morvinta;
using namespace morvinta::http;

TEST(CorsOrigins, FromTheVariable) {
  // What applies when the variable is unset, blank or unreadable. Port 80 is written by leaving
  // the port out, as browsers do in an origin.
  const std::vector<std::string> local{"http://localhost", "http://localhost:8080", "http://127.0.0.1",
                                       "http://127.0.0.1:8080"};
  // A null value stands for a variable that is not set, as opposed to one set to nothing.
  struct Case {
    const char* value;
    bool any;
    std::vector<std::string> origins;
  };
  // Entries are split at commas, trimmed, and dropped when empty. A star means any origin only
  // when it stands alone; within a list it is kept as an ordinary entry. A list whose entries are
  // all unusable, such as the control characters here, ends up empty and does not fall back to the
  // local origins.
  const std::vector<Case> cases{
      {nullptr, false, local},
      {"", false, local},
      {"   ", false, local},
      {" * ", true, {}},
      {"https://a.example, ,https://b.example", false, {"https://a.example", "https://b.example"}},
      {"https://a.example,*", false, {"https://a.example", "*"}},
      {"\x01,\x7f", false, {}},
      {"caf\xe9", false, local},  // not UTF-8: as if unset
  };
  for (const auto& c : cases) {
    const auto o = cors_origins_from(c.value);
    EXPECT_EQ(o.any, c.any) << (c.value ? c.value : "<unset>");
    EXPECT_EQ(o.origins, c.origins) << (c.value ? c.value : "<unset>");
  }
}

TEST(ApiErrorMapping, StatusKeyAndParams) {
  using core::ApiError;
  // The body is the exact text expected, so the order of the JSON members is part of what is
  // checked.
  struct Case {
    ApiError error;
    int status;
    std::string body;
  };
  // A validation message splits at the first "|" into key and parameters. In "a=1&b&c=2=3&a=4" the
  // b has no "=" and is dropped, c keeps "2=3", and the later a wins. "Error.x" with a capital is
  // no key, so the general one is used. Storage errors are told apart by their text: one row holds
  // both a company message and "FOREIGN KEY constraint failed", and the narrower meaning must win.
  // Code 517 is busy like 5, since SQLite keeps the primary code in the low byte: 517 - 512 = 5.
  const std::vector<Case> cases{
      {ApiError::not_found("Account", "8000"), 404,
       R"({"error":"Account '8000' not found","error_key":"error.not_found","error_params":{"entity":"Account","id":"8000"}})"},
      {ApiError::already_exists("Journal", "VK"), 409,
       R"({"error":"Journal 'VK' already exists","error_key":"error.already_exists","error_params":{"entity":"Journal","id":"VK"}})"},
      {ApiError::validation("error.invalid_month|month=13"), 400,
       R"({"error":"error.invalid_month|month=13","error_key":"error.invalid_month","error_params":{"month":"13"}})"},
      {ApiError::validation("error.x|a=1&b&c=2=3&a=4"), 400,
       R"({"error":"error.x|a=1&b&c=2=3&a=4","error_key":"error.x","error_params":{"a":"4","c":"2=3"}})"},
      {ApiError::validation("error.x|"), 400, R"({"error":"error.x|","error_key":"error.x","error_params":{}})"},
      {ApiError::validation("Error.x|a=1"), 400,
       R"({"error":"Error.x|a=1","error_key":"error.validation","error_params":{}})"},
      {ApiError::period_closed(2024, 3), 403,
       R"({"error":"Period 3 of year 2024 is closed","error_key":"error.period_closed","error_params":{"year":2024,"period":3}})"},
      {ApiError::not_balanced("100.00", "99.99"), 400,
       R"({"error":"Transaction not balanced: debit 100.00 != credit 99.99","error_key":"error.not_balanced","error_params":{"debit":"100.00","credit":"99.99"}})"},
      {ApiError::auth_failed("error.auth.no_session"), 401,
       R"({"error":"error.auth.no_session","error_key":"error.auth.no_session","error_params":{}})"},
      {ApiError::auth_failed("Password verification failed: x"), 401,
       R"({"error":"Password verification failed: x","error_key":"error.auth_failed","error_params":{}})"},
      {ApiError::access_denied("error.access_denied.company"), 403,
       R"({"error":"error.access_denied.company","error_key":"error.access_denied","error_params":{}})"},
      {ApiError::rate_limited("slow down"), 429,
       R"({"error":"slow down","error_key":"error.rate_limited","error_params":{}})"},
      {ApiError::storage("UNIQUE constraint failed: journals.id"), 409,
       R"({"error":"Record already exists","error_key":"error.already_exists","error_params":{}})"},
      {ApiError::storage("company_id does not reference an existing company; FOREIGN KEY constraint failed"), 400,
       R"({"error":"Invalid company reference","error_key":"error.invalid_company_id","error_params":{}})"},
      {ApiError::storage("error returned from database: (code: 1811) account_id is not an account in the chart of "
                         "its company"),
       400,
       R"({"error":"Account is not in the company's chart of accounts","error_key":"error.account_not_in_chart",)"
       R"("error_params":{}})"},
      {ApiError::storage("FOREIGN KEY constraint failed"), 400,
       R"({"error":"Invalid reference to a related record","error_key":"error.invalid_reference","error_params":{}})"},
      {ApiError::storage("CHECK constraint failed: kind"), 400,
       R"({"error":"Value not allowed","error_key":"error.check_constraint","error_params":{}})"},
      {ApiError::storage("no rows returned by a query that expected to return at least one row"), 500,
       R"({"error":"Internal storage error — see server logs","error_key":"error.storage","error_params":{}})"},
      {ApiError::storage("error returned from database: (code: 5) database is locked"), 503,
       R"({"error":"The books are busy; try again in a moment","error_key":"error.storage_busy","error_params":{}})"},
      {ApiError::storage("error returned from database: (code: 517) database is locked"), 503,
       R"({"error":"The books are busy; try again in a moment","error_key":"error.storage_busy","error_params":{}})"},
      {ApiError::storage("pool timed out while waiting for an open connection"), 503,
       R"({"error":"The books are busy; try again in a moment","error_key":"error.storage_busy","error_params":{}})"},
      {ApiError::import_error("bad file"), 400, R"({"error":"bad file","error_key":"error.import","error_params":{}})"},
      {ApiError::export_error("bad"), 400, R"({"error":"bad","error_key":"error.export","error_params":{}})"},
      {ApiError::internal("secret detail"), 500,
       R"({"error":"Internal error — see server logs","error_key":"error.internal","error_params":{}})"},
  };
  for (const auto& c : cases) {
    const auto r = api_error_into_response(c.error);
    EXPECT_EQ(r.status, c.status) << c.error.debug();
    // For internal errors, and storage errors without a mapping of their own, this also proves
    // that the detail stays out of the answer.
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.get("content-type"), "application/json");
    // A busy database and a limit ask the client to come back (a limit
    // raised without its time, a minute on).
    EXPECT_EQ(r.headers.get("retry-after"), c.status == 503 ? "1" : c.status == 429 ? "60" : "");
  }
  // A refusal that knows when it ends says so, whatever its status.
  for (const int seconds : {1, 42, 900}) {
    auto limited = ApiError::rate_limited("error.auth.rate_limited");
    // Replaces the 60 seconds that a limit without a time would get.
    limited.with_retry_after(seconds);
    EXPECT_EQ(api_error_into_response(limited).headers.get("retry-after"), std::to_string(seconds));
    // The same key raised as a failed sign-in: it stays a 401 and still carries the time.
    auto locked = ApiError::auth_failed("error.auth.rate_limited");
    locked.with_retry_after(seconds);
    const auto r = api_error_into_response(locked);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.headers.get("retry-after"), std::to_string(seconds));
  }
}

TEST(RateLimiter, HitsPerScopeAndCallerKeys) {
  // Twenty hits in five minutes, counted per caller and scope.
  RateLimiter limiter(20, 5);
  const auto t0 = RateLimiter::Clock::now();
  // A hit both asks and counts, and returns true when refused. Numbers 1 to 20 pass, and the next
  // one is refused.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(limiter.hit("anon", "full_export", t0));
  EXPECT_TRUE(limiter.hit("anon", "full_export", t0));
  // Another scope of the same caller has a count of its own.
  EXPECT_FALSE(limiter.hit("anon", "audit_export", t0));
  // Refused hits are not counted: the window reopens with the oldest hit.
  EXPECT_FALSE(limiter.hit("anon", "full_export", t0 + std::chrono::minutes(5)));

  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string key;
  };
  // A session id goes before a bearer token, and a token is cut to its first 16 characters. The
  // scheme must be written "Bearer": in lower case the caller is anonymous. A session id with
  // characters outside ASCII is passed over, and the token is used instead.
  const std::vector<Case> cases{
      {{{"x-session-id", "abc"}, {"authorization", "Bearer tok"}}, "sess:abc"},
      {{{"authorization", "Bearer " + std::string(40, 'k')}}, "api:" + std::string(16, 'k')},
      {{{"authorization", "bearer tok"}}, "anon"},
      {{{"x-session-id", "caf\xc3\xa9"}, {"authorization", "Bearer tok"}}, "api:tok"},
      {{}, "anon"},
  };
  for (const auto& c : cases) {
    Headers h;
    for (const auto& [k, v] : c.headers) h.add(k, v);
    EXPECT_EQ(rate_limit_client_key(h), c.key);
  }
}

TEST(RateLimiter, SlidingWindowPerKey) {
  // Five attempts in fifteen minutes.
  RateLimiter limiter(5, 15);
  const auto t0 = RateLimiter::Clock::now();
  // Unlike hit, asking and counting are separate here. The attempts fall at minutes 0 to 4, so
  // that they later expire one by one.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(limiter.is_limited("a", t0));
    limiter.record("a", t0 + std::chrono::minutes(i));
  }
  EXPECT_TRUE(limiter.is_limited("a", t0 + std::chrono::minutes(5)));
  EXPECT_FALSE(limiter.is_limited("b", t0 + std::chrono::minutes(5)));
  // An attempt exactly one window old has expired.
  const auto later = t0 + std::chrono::minutes(15);
  // At minute 15 the attempt of minute 0 drops out and four remain, so one more is allowed.
  EXPECT_FALSE(limiter.is_limited("a", later));
  // That one is the fifth again, beside those of minutes 1 to 4, and closes the window.
  limiter.record("a", later);
  EXPECT_TRUE(limiter.is_limited("a", later));
  // Forgets all attempts of the key at once, without waiting for them to expire.
  limiter.reset("a");
  EXPECT_FALSE(limiter.is_limited("a", later));
}

TEST(DownloadNames, SafeForContentDisposition) {
  // Control characters vanish, while quotes, slashes and other symbols each become one underscore,
  // counted by character: the three bytes of "№" give a single "_". Letters of any script stay. If
  // nothing or only blanks remain, the name is "document". The limit is 120: after 119 letters z
  // the blank still fits and the w does not.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"factuur 2024.pdf", "factuur 2024.pdf"},
      {"   ", "document"},
      {"\x01\x02\t\n", "document"},
      {"a\"b\\c/d.pdf", "a_b_c_d.pdf"},
      {"Überweisung-ß.pdf", "Überweisung-ß.pdf"},
      {"счёт_№5.pdf", "счёт__5.pdf"},
      {"???", "___"},
      {"  x  ", "  x  "},  // cut, not trimmed: only a name of blanks alone becomes "document"
      {"a\tb", "ab"},
      {std::string(200, 'x'), std::string(120, 'x')},
      {std::string(120, 'y'), std::string(120, 'y')},
      {std::string(119, 'z') + " w", std::string(119, 'z') + " "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_download_filename(in), out) << in;
}
