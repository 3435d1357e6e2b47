/*
 * Checks over a local connection that the fake provider matches a wildcard route, keeps what it
 * received, lets one answer override everything and returns 404 where no route matches.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include "support/fake_provider.hpp"
using namespace morvinta::harness;
TEST(FakeProvider, RoutesRecordsAndOverrides) {
  FakeProvider fake({{"GET", "/v2/payments*", [](const FakeRequest& r) { return FakeProvider::json("{\"p\":\"" + r.param("from") + "\"}"); }}});
  httplib::Client client("127.0.0.1", fake.port());
  auto res = client.Get("/v2/payments/x?from=a%3D", httplib::Headers{{"Authorization", "Bearer t"}});
  ASSERT_TRUE(res); EXPECT_EQ(res->status, 200); EXPECT_EQ(res->body, "{\"p\":\"a=\"}");
  auto reqs = fake.requests(); ASSERT_EQ(reqs.size(), 1u);
  // The record keeps %3D as it was sent, while param() gave the handler the decoded "a="; a
  // lower-case name finds the Authorization header.
  EXPECT_EQ(reqs[0].target, "/v2/payments/x?from=a%3D"); EXPECT_EQ(reqs[0].header("authorization"), "Bearer t");
  fake.answer_all(FakeProvider::too_many_requests(7));
  res = client.Get("/anything"); ASSERT_TRUE(res); EXPECT_EQ(res->status, 429); EXPECT_EQ(res->get_header_value("Retry-After"), "7");
  fake.clear_answer_all(); res = client.Get("/nothing"); ASSERT_TRUE(res); EXPECT_EQ(res->status, 404);
}
