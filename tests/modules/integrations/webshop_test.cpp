// Webshop syncs through the server against a fake shop: one event per order
// and status, a draft for each paid order (once, whatever paid status it
// shows later), paging, the cursor, and the addresses credentials may go to.
#include <gtest/gtest.h>

#include <map>

#include "modules/integrations/providers/webshop.hpp"
#include "outside_service_world.hpp"

namespace morvinta::integrations_test {
namespace {

using harness::FakeAnswer;
using harness::FakeProvider;
using harness::FakeRequest;

const Json kAccounts = {{"bank_webshop_account_id", "1100"}, {"default_revenue_account_id", "8000"},
                        {"vat_account_id", "1300"}};
const Json kWooCredentials = {{"consumer_key", "ck_abc"}, {"consumer_secret", "cs_def"}};

Json woo_order(const Json& id, const std::string& status, const std::string& total = "121.00",
               const std::string& tax = "21.00") {
  return Json{{"id", id},
              {"number", "W" + (id.is_string() ? id.get<std::string>() : id.dump())},
              {"status", status},
              {"date_created_gmt", "2024-05-03T10:15:00"},
              {"billing", {{"first_name", "Jan"}, {"last_name", "de Vries"}}},
              {"total", total},
              {"total_tax", tax}};
}

class WebshopTest : public ::testing::Test, public OutsideServiceWorld {
 protected:
  // WooCommerce pages by their number.
  void serve_woo(std::map<std::string, Json> pages) {
    fake.set_routes({{"GET", "/orders", [pages](const FakeRequest& r) {
                        const auto it = pages.find(r.param("page"));
                        return FakeProvider::json(it == pages.end() ? "[]" : it->second.dump());
                      }}});
  }
  std::string event(const std::string& external_id, const std::string& columns) {
    return w.text("SELECT " + columns + " FROM integration_events WHERE external_id = '" + external_id + "'");
  }
};

TEST_F(WebshopTest, WooCommerceBooksAPaidOrderOnce) {
  serve_woo({{"1", Json::array({woo_order(501, "processing"), woo_order(502, "pending")})}});
  Json config = kAccounts;
  config["auto_confirm_mode"] = "always";
  const std::string id = add("woocommerce", kWooCredentials, config);

  const Json outcome = synced(id);
  EXPECT_EQ(outcome["events_processed"], 2);
  EXPECT_EQ(outcome["new_cursor"], "2024-05-03T10:15:00");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/orders?per_page=100&page=1&orderby=date&order=asc");
  EXPECT_EQ(requests[0].header("Authorization"), "Basic Y2tfYWJjOmNzX2RlZg==");  // ck_abc:cs_def
  EXPECT_EQ(event("501", "provider || '|' || event_type || '|' || match_status || '|' || "
                         "IFNULL(match_confidence, '-') || IFNULL(match_reasons_json, '-')"),
            "woocommerce|order.paid|pending_review|--");
  EXPECT_EQ(event("501", "suggested_lines_json"),
            R"({"date":"2024-05-03","description":"Webshop order W501 — Jan de Vries","lines":[)"
            R"({"account_id":"1100","debit":"121.00","credit":"0","description":"Order W501"},)"
            R"({"account_id":"8000","debit":"0","credit":"100.00","description":"Omzet order W501"},)"
            R"({"account_id":"1300","debit":"0","credit":"21.00","description":"BTW order W501"}],"issues":[]})");
  EXPECT_EQ(Json::parse(event("501", "payload_json"))["total"], "121.00");
  // Not paid: recorded only; and the draft waits for review whatever the mode.
  EXPECT_EQ(event("502", "event_type || IFNULL(suggested_lines_json, '-') || IFNULL(match_status, '-')"),
            "order.pending--");
  EXPECT_EQ(w.text("SELECT last_cursor FROM integrations WHERE id = '" + id + "'"), "2024-05-03T10:15:00");

  // Later the shop reports 501 completed and 502 processing.
  serve_woo({{"1", Json::array({woo_order(501, "completed"), woo_order(502, "Processing")})}});
  const Json again = synced(id);
  EXPECT_EQ(again["events_processed"], 1);
  EXPECT_EQ(again["events_skipped"], 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_events WHERE external_id = '501'"), 1);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_events WHERE suggested_lines_json IS NOT NULL"), 2);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_events WHERE match_status = 'pending_review'"), 2);
  EXPECT_EQ(fake.requests().back().target,
            "/orders?per_page=100&page=1&orderby=date&order=asc&after=2024-05-03T10%3A15%3A00");

  // The draft books as proposed.
  const std::string draft = event("501", "id");
  const auto confirmed = w.post("/api/v1/integrations/drafts/confirm?company_id=acme&id=" + draft, Json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(w.text("SELECT group_concat(account_id || ':' || debit_credit || ':' || amount, ',') FROM "
                   "(SELECT * FROM transaction_lines WHERE company_id = 'acme' ORDER BY line_nr)"),
            "1100:Debit:121.00,8000:Credit:100.00,1300:Credit:21.00");
}

TEST_F(WebshopTest, WooCommercePagesAndReadsEveryOrderShape) {
  Json full = Json::array();
  for (int i = 1; i <= 100; ++i) full.push_back(woo_order(i, "on-hold"));
  Json odd = Json::array();
  odd.push_back(woo_order("A-17", "completed"));
  odd.push_back(woo_order(12.5, "completed"));
  Json only_first = woo_order(200, "paid");
  only_first["billing"] = {{"first_name", "Jan"}};
  odd.push_back(only_first);
  Json nobody = woo_order(201, "fulfilled");
  nobody.erase("billing");
  nobody.erase("number");
  nobody["date_created_gmt"] = nullptr;
  nobody["date_created"] = "2024-06-01T09:00:00";
  nobody["total"] = 121.0;  // a number is no amount
  odd.push_back(nobody);
  odd.push_back(woo_order(202, "completed", "100.00", "-5.00"));  // a correction: negative VAT
  serve_woo({{"1", full}, {"2", odd}});
  const std::string id = add("woocommerce", kWooCredentials, kAccounts);
  w.api.exec("UPDATE integrations SET last_cursor = '2024-05-03T10:15:00' WHERE id = '" + id + "'");

  const Json outcome = synced(id);
  EXPECT_EQ(outcome["events_processed"], 104);
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "/orders?per_page=100&page=1&orderby=date&order=asc&after=2024-05-03T10%3A15%3A00",
                           "/orders?per_page=100&page=2&orderby=date&order=asc&after=2024-05-03T10%3A15%3A00"}));
  EXPECT_EQ(outcome["new_cursor"], "2024-05-03T10:15:00");
  EXPECT_EQ(event("A-17", "event_type"), "order.paid");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_events WHERE external_id LIKE '12%5'"), 0);
  EXPECT_EQ(Json::parse(event("200", "suggested_lines_json"))["description"], "Webshop order W200 — Jan");
  const Json bare = Json::parse(event("201", "suggested_lines_json"));
  EXPECT_EQ(bare["description"], "Webshop order 201 — Onbekende klant");
  EXPECT_EQ(bare["date"], "");
  EXPECT_EQ(bare["lines"][0]["debit"], "0");
  // Negative VAT is debited, so the proposal still balances.
  const Json correction = Json::parse(event("202", "suggested_lines_json"));
  std::string lines;
  for (const auto& l : correction["lines"]) {
    lines += l["account_id"].get<std::string>() + ":" + l["debit"].get<std::string>() + "/" +
             l["credit"].get<std::string>() + " ";
  }
  EXPECT_EQ(lines, "1100:100.00/0 8000:0/105.00 1300:5.00/0 ");
}

TEST_F(WebshopTest, ShopifyFollowsTheLinkHeader) {
  const std::string base_path = "/orders.json";
  fake.set_routes({{"GET", base_path, [](const FakeRequest& r) {
                      FakeAnswer a;
                      if (r.param("page_info").empty()) {
                        a = FakeProvider::json(Json{{"orders", Json::array({
                            Json{{"id", 9001}, {"name", "#1001"}, {"financial_status", "PAID"},
                                 {"created_at", "2024-05-04T08:00:00+02:00"},
                                 {"customer", {{"first_name", " Piet"}, {"last_name", ""}}},
                                 {"total_price", "121.00"}, {"total_tax", "0.00"}},
                            Json{{"id", "9002"}, {"financial_status", "paid"}},
                            Json{{"id", 9003}, {"order_number", 1003}, {"financial_status", "partially_paid"}},
                        })}}.dump());
                        a.headers.emplace_back("Link", "<https://shop/admin/api/2024-07/orders.json?limit=100&page_info=p%2B1>; rel=\"next\"");
                      } else {
                        a = FakeProvider::json(Json{{"orders", Json::array({Json{{"id", 9004}, {"financial_status", "pending"}}})}}.dump());
                        a.headers.emplace_back("Link", "<https://shop/admin/api/2024-07/orders.json?page_info=back>; rel=\"previous\"");
                      }
                      return a;
                    }}});
  Json config = kAccounts;
  config.erase("vat_account_id");
  const std::string id = add("shopify", {{"access_token", "shpat_geheim"}}, config);
  w.api.exec("UPDATE integrations SET last_cursor = '2024-05-03T10:15:00+02:00' WHERE id = '" + id + "'");

  const Json outcome = synced(id);
  EXPECT_EQ(outcome["events_processed"], 3);
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "/orders.json?limit=100&status=any&created_at_min=2024-05-03T10%3A15%3A00%2B02%3A00",
                           "/orders.json?limit=100&page_info=p%252B1"}));
  for (const auto& r : fake.requests()) EXPECT_EQ(r.header("X-Shopify-Access-Token"), "shpat_geheim");
  const Json paid = Json::parse(event("9001", "suggested_lines_json"));
  EXPECT_EQ(paid["description"], "Webshop order #1001 — Piet");
  EXPECT_EQ(paid["date"], "2024-05-04");
  ASSERT_EQ(paid["lines"].size(), 2u);  // no VAT, so no VAT account needed
  EXPECT_EQ(paid["lines"][1]["credit"], "121.00");
  EXPECT_EQ(event("9001", "event_type"), "order.paid");
  EXPECT_EQ(event("9003", "event_type || IFNULL(match_status, '-')"), "order.partially_paid-");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM integration_events WHERE external_id = '9002'"), 0);
  // The last new order came without created_at.
  EXPECT_EQ(outcome["new_cursor"], "");
}

TEST_F(WebshopTest, MissingAccountsBecomeIssues) {
  struct Case {
    Json config;
    std::string tax;
    std::string issue;
  } cases[] = {
      {Json{{"default_revenue_account_id", "8000"}, {"vat_account_id", "1300"}}, "21.00",
       "integrations.draft.issue.bank_webshop_missing"},
      {Json{{"bank_webshop_account_id", "1100"}}, "21.00", "integrations.draft.issue.revenue_missing"},
      {Json{{"bank_webshop_account_id", "1100"}, {"default_revenue_account_id", "8000"}}, "21.00",
       "integrations.draft.issue.vat_account_missing"},
      // An unreadable configuration counts as no accounts at all.
      {Json{{"bank_webshop_account_id", "1100"}, {"default_revenue_account_id", "8000"}, {"auto_confirm_mode", nullptr}},
       "0.00", "integrations.draft.issue.bank_webshop_missing"},
      {Json{{"bank_webshop_account_id", 1100}, {"default_revenue_account_id", "8000"}}, "0.00",
       "integrations.draft.issue.bank_webshop_missing"},
  };
  serve_woo({{"1", Json::array({woo_order(1, "completed")})}});
  for (const auto& c : cases) {
    serve_woo({{"1", Json::array({woo_order(1, "completed", "121.00", c.tax)})}});
    const std::string id = add("woocommerce", kWooCredentials, c.config);
    synced(id);
    const Json draft = Json::parse(w.text("SELECT suggested_lines_json FROM integration_events WHERE integration_id = '" +
                                          id + "'"));
    EXPECT_EQ(draft["issues"], Json::array({c.issue})) << c.config.dump();
    EXPECT_TRUE(draft["lines"].empty()) << c.config.dump();
  }
}

TEST_F(WebshopTest, ShopAddressesAreHostsAndHttpsOnly) {
  int made = 0;
  const auto create = [&](const std::string& provider, const Json& config) {
    const Json credentials = provider == "shopify" ? Json{{"access_token", "t"}} : kWooCredentials;
    return w.post("/api/v1/integrations?company_id=acme", {{"provider", provider},
                                                           {"name", "shop" + std::to_string(++made)},
                                                           {"credentials", credentials},
                                                           {"config", config}});
  };
  const std::string before = w.state();
  const std::pair<const char*, const char*> refused[] = {
      {"shopify", "evil.example.com/steal?"}, {"shopify", "user@winkel.myshopify.com"},
      {"shopify", "winkel.myshopify.com:8443"}, {"shopify", "winkel .myshopify.com"},
      {"woocommerce", "http://winkel.nl"}, {"woocommerce", "https://user:pw@winkel.nl"},
      {"woocommerce", "https://"}, {"woocommerce", "winkel.nl"},
      {"woocommerce", "https://winkel.nl/?x=1"}, {"woocommerce", "ftp://winkel.nl"}};
  for (const auto& [provider, address] : refused) {
    const char* key = std::string(provider) == "shopify" ? "shop_domain" : "shop_url";
    const auto r = create(provider, {{key, address}});
    EXPECT_EQ(r.status, 400) << address;
    EXPECT_EQ(error_key(r), "error.integrations.config") << address;
  }
  // The array form names the test double's address by position: the same rule.
  for (const auto& [provider, config] :
       {std::pair<std::string, Json>{"shopify", Json::array({"winkel.myshopify.com", "https://evil.example"})},
        std::pair<std::string, Json>{"woocommerce", Json::array({"https://winkel.nl", "https://evil.example/"})}}) {
    EXPECT_EQ(error_key(create(provider, config)), "error.integrations.config") << config.dump();
  }
  EXPECT_EQ(w.state(), before);
  EXPECT_EQ(create("woocommerce", Json::array({"https://winkel.nl", fake.url()})).status, 200);

  const auto shop = create("shopify", {{"shop_domain", "https://winkel.myshopify.com/"}});
  ASSERT_EQ(shop.status, 200) << shop.body;
  const auto woo = create("woocommerce", {{"shop_url", "https://winkel.nl:8443/shop//"}});
  ASSERT_EQ(woo.status, 200) << woo.body;
  const std::string woo_id = body_of(woo)["id"];
  EXPECT_EQ(error_key(w.post("/api/v1/integrations/update?company_id=acme&id=" + woo_id,
                             {{"config", {{"shop_url", "http://winkel.nl"}}}})),
            "error.integrations.config");
  // A stored address from before the check: the sync refuses before any request.
  w.api.exec("UPDATE integrations SET config_json = '{\"shop_url\":\"https://a@evil.example\",\"mock_base_url\":\"" +
             fake.url() + "\"}' WHERE id = '" + woo_id + "'");
  EXPECT_EQ(error_key(sync(woo_id)), "error.integrations.config");
  EXPECT_TRUE(fake.requests().empty());

  using integrations::shopify_api_base;
  using integrations::woo_api_base;
  EXPECT_EQ(shopify_api_base({{"shop_domain", "https://https://winkel.myshopify.com//"}}),
            "https://winkel.myshopify.com/admin/api/2024-07");
  EXPECT_EQ(woo_api_base({{"shop_url", "https://winkel.nl:8443/shop//"}}), "https://winkel.nl:8443/shop/wp-json/wc/v3");
  EXPECT_EQ(woo_api_base({{"shop_url", "https://winkel.nl"}, {"mock_base_url", fake.url() + "/"}}), fake.url() + "/");
  EXPECT_THROW(shopify_api_base({{"shop_domain", 5}, {"mock_base_url", fake.url()}}), integrations::IntegrationError);
}

}  // namespace
}  // namespace morvinta::integrations_test
