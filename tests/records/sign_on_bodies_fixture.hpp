#pragma once
// One server with every route module mounted and its installation
// administrator signed in, for sending request bodies exactly as written and
// telling the body reader's refusals from what the handlers answer; and the
// table that runs a request-body record through the route that reads it: the
// record in object form reaches the handler, and `{}`, `[]` and one shorter
// array give exactly the outcome of the record's field list (acceptance, or
// the refusal naming the first missing field or the position where the array
// falls short).
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/body_outcomes.hpp"
#include "support/auth_world.hpp"

namespace morvinta::records_test {

using harness::HeaderList;
using harness::HttpResult;

using body_outcomes::kUnfit;
using body_outcomes::missing;
using body_outcomes::refused_by_reader;
using body_outcomes::too_short;

struct BodyRow {
  std::string record;
  std::string method;
  std::string path;
  // The body around the record, "@" where the record stands ("@" alone
  // when the record is the body itself), and the record's path in refusals.
  std::string frame;
  std::string at;
  std::string sample;        // the record in object form
  std::string empty_object;  // the message for {}, "" when it is accepted
  std::string empty_array;   // the message for []
  std::string short_array;   // one more array form ("" for none)
  std::string short_outcome;
};

class BodyWorld {
 public:
  BodyWorld();
  harness::AuthWorld& auth() { return auth_; }
  harness::ApiHarness& api() { return auth_.api(); }
  const std::string& admin() { return auth_.admin(); }
  // Sends `body` as written, with its content type, as the administrator.
  HttpResult send(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& content_type = "application/json");
  HttpResult get(const std::string& path);
  body_outcomes::BodyOutcome outcome(const std::string& method, const std::string& path, const std::string& body) {
    return body_outcomes::outcome_of(send(method, path, body));
  }
  // One text of the database ("<none>" for no row, "<null>" for NULL).
  std::string text(const std::string& sql);
  // Runs every row, each under its own trace.
  void check(const std::vector<BodyRow>& rows);

 private:
  harness::AuthWorld auth_;
  HeaderList admin_;
};

// A test suite whose tests share one body world, made before the first test
// and dropped after the last.
class BodyWorldSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new BodyWorld(); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  static BodyWorld& world() { return *world_; }

 private:
  static inline BodyWorld* world_ = nullptr;
};

}  // namespace morvinta::records_test
