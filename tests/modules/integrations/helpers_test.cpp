// The small rules the providers share, tables of cases each.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/outbound_http.hpp"
#include "modules/integrations/catalog.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/json_numbers.hpp"
#include "modules/integrations/settlements.hpp"
#include "modules/integrations/store.hpp"
#include "modules/integrations/suggestion.hpp"

namespace morvinta::integrations {
namespace {

// Runs the body and hands back the kind of the IntegrationError it threw, so a case fits in one
// EXPECT_EQ. Another exception type is not caught here and fails the test. When nothing is thrown
// the failure is recorded first, so the Storage returned only to satisfy the signature cannot make
// a case pass.
ErrorKind kind_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const IntegrationError& e) {
    return e.kind;
  }
  ADD_FAILURE() << "no IntegrationError";
  return ErrorKind::Storage;
}

TEST(ProviderHelpers, TextCodecs) {
  // Encoding works on bytes: the é is two UTF-8 bytes and becomes %C3%A9, with upper-case hex. A
  // space becomes %20, not a plus sign.
  EXPECT_EQ(url_encode("aZ09-._~ &/+\xC3\xA9"), "aZ09-._~%20%26%2F%2B%C3%A9");
  const std::string letters200(200, 'a');
  EXPECT_EQ(truncate_with_ellipsis(letters200, 200), letters200);
  // The ellipsis comes on top of the limit: 201 letters with limit 200 give 200 letters plus the
  // ellipsis, while exactly 200 stay as they are.
  EXPECT_EQ(truncate_with_ellipsis(letters200 + "b", 200), letters200 + "\u2026");
  // The limit counts characters, not bytes. Three é take six bytes; limit 2 keeps two whole ones,
  // four bytes, so no character is cut in half.
  EXPECT_EQ(truncate_with_ellipsis("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9\u2026");
  // Control characters come out as visible escapes, so text from outside cannot break a line or
  // steer a terminal.
  EXPECT_EQ(outside_text("a\nb\x1b"), "a\\x0ab\\x1b");
  EXPECT_EQ(outside_text(std::string(300, 'x')), std::string(200, 'x') + "\u2026");
  const auto a = generate_hex_token();
  EXPECT_TRUE(is_hex_token(a));
  EXPECT_NE(a, generate_hex_token());
  // One character short of 64 is refused, and so are upper-case letters at the full length.
  EXPECT_FALSE(is_hex_token(std::string(63, 'a')));
  EXPECT_FALSE(is_hex_token(std::string(64, 'A')));
}

TEST(ProviderHelpers, JsonReaders) {
  const Json v = Json::parse(R"({"s":"12.50","n":12.5,"x":null,"t":"abc",
                                 "email":[{"value":""},{"value":"a@b.nl"}]})");
  const auto exact = parse_exact_json(v.dump());
  // The string keeps its trailing zero, 12.50, because the amount is read as a decimal and never
  // passes through a double. Null, text that is not a number and a missing key read as zero
  // instead of throwing.
  EXPECT_EQ(exact.root().at("s").decimal_or_zero().to_string(), "12.50");
  EXPECT_EQ(exact.root().at("n").decimal_or_zero().to_string(), "12.5");
  for (const char* key : {"x", "t", "missing"}) EXPECT_TRUE(exact.root().at(key).decimal_or_zero().is_zero()) << key;
  EXPECT_EQ(first_json_array_value(v, "email"), "a@b.nl");
  EXPECT_EQ(first_json_array_value(v, "s"), std::nullopt);
}

TEST(ProviderHelpers, Pages) {
  const auto mollie = parse_mollie_payments_page(Json::parse(
      R"({"_embedded":{"payments":[{"id":"tr_1","status":"paid"},{"status":"open"},{"id":"tr_2"}]},
          "_links":{"next":{"href":"https://api.mollie.com/v2/payments?from=tr_abc&limit=250"}}})"));
  // The entry without an id is dropped, so three payments give two items and index 1 is tr_2,
  // whose absent status reads as "unknown".
  ASSERT_EQ(mollie.items.size(), 2u);
  EXPECT_EQ(mollie.items[1].status, "unknown");
  // Only the from parameter of the next link is kept as cursor; the rest of the address is not. A
  // null link means the last page, even when the page has no _embedded part.
  EXPECT_EQ(mollie.next_cursor, "tr_abc");
  EXPECT_EQ(parse_mollie_settlements_page(Json::parse(R"({"_links":{"next":null}})")).next_cursor, std::nullopt);
  // Here the cursor is the id of the last item, and has_more decides whether there is one: with
  // false, the id "a" is not returned.
  EXPECT_EQ(parse_stripe_list_page(Json::parse(R"({"data":[{"id":"a"},{"id":"b"}],"has_more":true})")).next_cursor,
            "b");
  EXPECT_EQ(parse_stripe_list_page(Json::parse(R"({"data":[{"id":"a"}],"has_more":false})")).next_cursor,
            std::nullopt);
}

TEST(ProviderHelpers, InvoiceNumbers) {
  // Length alone does not decide: AB12 is refused while the equally long 4411 is found. Words
  // without digits are passed over, a slash or hyphen stays part of the number, and a run of 25
  // digits is too long.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"INV-12345 paid", "INV-12345"},
      {"Factuur 2024-0017", "2024-0017"},
      {"F/123", "F/123"},
      {"AB12", std::nullopt},
      {std::string(25, '7'), std::nullopt},
      {"caf\xC3\xA9 nummer 4411", "4411"},
      {"abc", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(extract_invoice_number(text), expected) << text;
}

TEST(ProviderHelpers, Builders) {
  const auto payout = build_payout_draft("stl_1", "ref 1234.5678.01", core::Decimal::parse("1500.00"),
                                         "2025-04-02T10:00:00+00:00", std::string("1100"), std::string("1300"));
  // The exact text pins the field order, the date cut from the timestamp and the balance: 1500.00
  // debit on 1100 against 1500.00 credit on 1300.
  EXPECT_EQ(serialize_suggested_booking(payout),
            "{\"date\":\"2025-04-02\",\"description\":\"Mollie payout stl_1 \u2014 ref 1234.5678.01\",\"lines\":["
            "{\"account_id\":\"1100\",\"debit\":\"1500.00\",\"credit\":\"0\",\"description\":\"Mollie payout stl_1\"},"
            "{\"account_id\":\"1300\",\"debit\":\"0\",\"credit\":\"1500.00\",\"description\":\"Saldo Mollie naar bank "
            "(stl_1)\"}],\"issues\":[]}");
  // A missing account is reported as an issue on the draft and does not throw. Both accounts are
  // absent here, yet only the bank account is named.
  EXPECT_EQ(build_payout_draft("p", "r", {}, "2025", std::nullopt, std::nullopt).issues,
            std::vector<std::string>{"integrations.draft.issue.bank_account_missing"});
  WebshopOrder order{"1001", "2025-05-01T09:00:00Z", std::nullopt, core::Decimal::parse("121.00"),
                     core::Decimal::parse("21.00")};
  WebshopBookingConfig all{std::string("1100"), std::string("8000"), std::string("1500")};
  const auto shop = build_webshop_order_draft(order, all);
  EXPECT_EQ(shop.description, "Webshop order 1001 \u2014 Onbekende klant");
  ASSERT_EQ(shop.lines.size(), 3u);
  // The total includes tax: 121.00 less 21.00 leaves 100.00 on the second line, and the tax takes
  // the third.
  EXPECT_EQ(shop.lines[1].credit.to_string(), "100.00");
  WebshopBookingConfig no_vat = all;
  no_vat.vat_account_id.reset();
  EXPECT_EQ(build_webshop_order_draft(order, no_vat).issues,
            std::vector<std::string>{"integrations.draft.issue.vat_account_missing"});
  // With no tax there is no VAT line, so the missing VAT account no longer matters and two lines
  // remain.
  order.total_tax = core::Decimal::parse("0.00");
  EXPECT_EQ(build_webshop_order_draft(order, no_vat).lines.size(), 2u);
  // Case is ignored but spaces are not trimmed: "PAID" counts as paid, "paid " does not.
  for (const char* paid : {"PAID", "Processing", "fulfilled"}) EXPECT_TRUE(is_paid_order_status(paid)) << paid;
  for (const char* unpaid : {"pending", "refunded", "paid ", ""}) EXPECT_FALSE(is_paid_order_status(unpaid));
  EXPECT_EQ(serialize_match_reasons(no_match_result().reasons), R"([{"i18n_key":"match.reason.no_match","detail":null}])");
}

TEST(ProviderHelpers, ConfigurationReaders) {
  EXPECT_EQ(read_auto_confirm_mode(R"({"auto_confirm_mode":"always"})"), AutoConfirmMode::Always);
  // The value is case-sensitive, and both an unknown value and broken JSON fall back to Never, so
  // a damaged configuration cannot switch on automatic confirmation.
  EXPECT_EQ(read_auto_confirm_mode(R"({"auto_confirm_mode":"Always"})"), AutoConfirmMode::Never);
  EXPECT_EQ(read_auto_confirm_mode("{"), AutoConfirmMode::Never);
  EXPECT_EQ(kind_of([] { parse_pipedrive_config(Json::object(), Json{{"api_token", ""}}); }),
            ErrorKind::InvalidCredentials);
  // With a token present, the missing company domain is a Config error; the next case shows that
  // the domain becomes the host name.
  EXPECT_EQ(kind_of([] { parse_pipedrive_config(Json::object(), Json{{"api_token", "t"}}); }), ErrorKind::Config);
  EXPECT_EQ(parse_pipedrive_config(Json{{"company_domain", "acme"}}, Json{{"api_token", "t"}}).base_url,
            "https://acme.pipedrive.com/api/v1");
  EXPECT_EQ(kind_of([] { parse_yapily_config(Json::object(), Json{{"application_id", "a"}}); }),
            ErrorKind::InvalidCredentials);
  // The key prefix has to agree with the flag: test_ is refused with false and live_ with true.
  // The accepted pair further down needs no EXPECT, since an exception would fail the test.
  EXPECT_EQ(kind_of([] { check_mollie_key_mode("test_x", false); }), ErrorKind::Config);
  EXPECT_EQ(kind_of([] { check_mollie_key_mode("live_x", true); }), ErrorKind::Config);
  EXPECT_EQ(kind_of([] { check_mollie_key_mode("", true); }), ErrorKind::InvalidCredentials);
  check_mollie_key_mode("test_x", true);
  // An account id of the wrong type, the number 5, is read as absent and not converted to text.
  EXPECT_EQ(read_mollie_settlement_config(Json{{"bank_account_id", 5}}).bank_account_id, std::nullopt);
  // The settings may also come as an array, read by position, with the bank account first.
  EXPECT_EQ(read_mollie_settlement_config(Json::array({"1100", nullptr})).bank_account_id, "1100");
  EXPECT_FALSE(find_catalog_entry("Mollie"));
  EXPECT_EQ(find_catalog_entry("loket")->status, CatalogStatus::Beta);
}

TEST(ProviderHelpers, MockBaseUrlOnlyOnThisMachineWhenAllowed) {
  // The variable belongs to the whole process, so it is cleared before the first check, whatever
  // the caller had set, and again at the end so that later tests do not inherit it.
  unsetenv("MORVINTA_ALLOW_MOCK_BASE_URL");
  EXPECT_FALSE(mock_base_url_allowed("http://127.0.0.1:8080"));
  EXPECT_EQ(kind_of([] { check_mock_base_url(Json{{"mock_base_url", "http://127.0.0.1:1"}}); }), ErrorKind::Config);
  EXPECT_EQ(loket_base_url(Json::object()), "https://api.loket.nl/v2");
  setenv("MORVINTA_ALLOW_MOCK_BASE_URL", "1", 1);
  for (const char* ok : {"http://127.0.0.1:8080", "http://localhost/x", "http://[::1]:9/"}) {
    EXPECT_TRUE(mock_base_url_allowed(ok)) << ok;
  }
  for (const char* bad : {"http://10.0.0.1", "https://api.example.com", "http://127.0.0.1.evil.com",
                          "http://user@127.0.0.1", "file:///etc/passwd"}) {
    EXPECT_FALSE(mock_base_url_allowed(bad)) << bad;
  }
  EXPECT_EQ(loket_base_url(Json{{"mock_base_url", ""}}), "https://api.loket.nl/v2");
  // Even while the variable allows mock addresses, a value that is not text is refused.
  EXPECT_EQ(kind_of([] { check_mock_base_url(Json{{"mock_base_url", 7}}); }), ErrorKind::Config);
  unsetenv("MORVINTA_ALLOW_MOCK_BASE_URL");
}

TEST(ProviderHelpers, ProviderRequestsGoOverHttpsOnlyAndWithinTheirTime) {
  unsetenv("MORVINTA_ALLOW_MOCK_BASE_URL");
  core::OutboundRequest request;
  request.url = "http://127.0.0.1:9/x";
  EXPECT_EQ(kind_of([&] { send_provider_request(request, std::chrono::seconds(15)); }), ErrorKind::Network);
  const Json config = Json::object();
  const Json credentials = Json::object();
  const std::optional<std::string> cursor;
  const std::string id = "i";
  IntegrationsContext integrations;
  // The deadline already lies one second in the past, so the check throws without the test having
  // to wait.
  SyncContext context{integrations, id, id, config, credentials, cursor, false,
                      std::chrono::steady_clock::now() - std::chrono::seconds(1)};
  EXPECT_EQ(kind_of([&] { context.check_deadline(); }), ErrorKind::Network);
  PagingGuard paging;
  paging.next("a");
  paging.next("b");
  // The guard remembers earlier cursors, not just the previous one: a, b, a is caught. Without
  // that, a provider that sends its pages in a circle would keep a sync going.
  EXPECT_EQ(kind_of([&] { paging.next("a"); }), ErrorKind::Provider);
}

TEST(CredentialSeal, BoundToItsIntegration) {
  storage::MasterKey key{};
  key[0] = 7;
  const auto blob = encrypt_credentials(key, "int-1", R"({"api_key":"x"})");
  // The JSON is 15 bytes and sealing adds 28, so the blob is 43 bytes long.
  EXPECT_EQ(blob.size(), 15u + 28u);
  // Sealing the same text twice gives different bytes, so blobs cannot be compared to learn
  // whether credentials are equal.
  EXPECT_NE(blob, encrypt_credentials(key, "int-1", R"({"api_key":"x"})"));
  EXPECT_EQ(decrypt_credentials(key, "int-1", blob), R"({"api_key":"x"})");
  // The integration id takes part in the seal: a blob copied to another integration does not open,
  // even with the same key.
  EXPECT_EQ(kind_of([&] { decrypt_credentials(key, "int-2", blob); }), ErrorKind::Crypto);
  for (std::size_t i : {std::size_t{0}, std::size_t{12}, blob.size() - 1}) {
    // Each round starts from a fresh copy, so exactly one bit differs. A change at the start, at
    // byte 12 or at the end raises an error and does not yield altered credentials.
    auto changed = blob;
    changed[i] ^= 1;
    EXPECT_EQ(kind_of([&] { decrypt_credentials(key, "int-1", changed); }), ErrorKind::Crypto) << i;
  }
  try {
    // 27 bytes is one less than the 28 that sealing adds, so there is no room for any content. The
    // message matters here too, which is why kind_of is not used.
    decrypt_credentials(key, "int-1", std::vector<std::uint8_t>(27));
    FAIL();
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.text, "ciphertext too short");
  }
}

}  // namespace
}  // namespace morvinta::integrations
