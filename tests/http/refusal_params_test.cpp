// A refusal's parameters reach the client as they were given, in its text
// and in error_params alike, whatever they hold: the percent-encoding that
// keeps a value from ending its parameter is undone in one place, and only
// what was encoded is decoded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/errors.hpp"

using namespace morvinta;
using namespace morvinta::http;
using Json = nlohmann::ordered_json;

TEST(RefusalParams, EveryTextAndParameterHoldsTheValueAsGiven) {
  using core::ApiError;
  struct Case {
    std::string name;
    ApiError error;
    std::string text;  // "error" of the answer
    Json params;
  };
  const std::vector<Case> cases{
      {"plain values, no sentence", ApiError::refusal("error.invalid_month", {{"month", "13"}}),
       "error.invalid_month|month=13", {{"month", "13"}}},
      {"a reason holding an equals sign", ApiError::refusal("error.peppol.parse", {{"reason", R"(currencyID="EUR")"}}),
       R"(error.peppol.parse|reason=currencyID="EUR")", {{"reason", R"(currencyID="EUR")"}}},
      {"a reason naming an account", ApiError::refusal("error.mailbox.ocr_failed", {{"reason", "account=15030"}}),
       "error.mailbox.ocr_failed|reason=account=15030", {{"reason", "account=15030"}}},
      {"every character the text uses", ApiError::refusal("error.x", {{"a&b", "1|2"}, {"c", "x&y=z%"}}),
       "error.x|a&b=1|2&c=x&y=z%", {{"a&b", "1|2"}, {"c", "x&y=z%"}}},
      {"a value that looks encoded", ApiError::refusal("error.invalid_group_id", {{"group", "x%26y"}}),
       "error.invalid_group_id|group=x%26y", {{"group", "x%26y"}}},
      {"a value encoded by the helper", ApiError::validation("error.invalid_group_id|group=" + error_param("x%26y")),
       "error.invalid_group_id|group=x%26y", {{"group", "x%26y"}}},
      {"percent signs that encode nothing", ApiError::refusal("error.x", {{"v", "100%"}, {"w", "%zz%2"}}),
       "error.x|v=100%&w=%zz%2", {{"v", "100%"}, {"w", "%zz%2"}}},
      {"a sentence of its own",
       ApiError::refusal("error.settings.capital_account_not_in_chart", {{"account", "9%26|=9"}}),
       "Account 9%26|=9 is not in the company's chart of accounts: the capital account must be a balance-sheet "
       "account of the chart; add the account to the chart or choose another one, or send an empty value to use the "
       "installation's capital account",
       {{"account", "9%26|=9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = api_error_into_response(c.error);
    EXPECT_EQ(r.status, 400);
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["error"], c.text);
    EXPECT_EQ(body["error_params"], c.params);
    // A failure reported in a row of an answer names the values as given too.
    const auto read = core::read_refusal(c.error.text());
    ASSERT_TRUE(read);
    EXPECT_EQ(failure_text(c.error), "Validation error: " + read->shown);
    if (c.text.rfind("error.", 0) == 0) {
      EXPECT_EQ(read->shown, c.text);
    }
  }
  // Read back, the text gives what it was made of, in order.
  const auto read = core::read_refusal(ApiError::refusal("error.x", {{"a", "1&b=2"}, {"c", ""}}).text());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->key, "error.x");
  EXPECT_EQ(read->params, (std::vector<std::pair<std::string, std::string>>{{"a", "1&b=2"}, {"c", ""}}));
  EXPECT_FALSE(core::read_refusal("Not a refusal|a=1"));
}
