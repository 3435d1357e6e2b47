#pragma once
// One server with its installation administrator, and the table that runs a
// request-body record through the route that reads it: the record in object
// form reaches the handler, and `{}`, `[]` and one shorter array give exactly
// the outcome of the record's field list (acceptance, or the refusal naming
// the first missing field or the position where the array falls short).
#include <cstddef>
#include <string>
#include <vector>

#include "support/auth_world.hpp"

namespace morvinta::records_test {

using harness::HeaderList;
using harness::HttpResult;

// The refusal of a body that is JSON but does not fit its record.
inline const std::string kUnfit = "Failed to deserialize the JSON body into the target type: ";

// "missing field `name`"
std::string missing(const std::string& field);
// "invalid length P, expected struct R with N elements" ("1 element").
std::string too_short(std::size_t position, const std::string& record, std::size_t fields);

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
  HttpResult send(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& content_type = "application/json");
  HttpResult get(const std::string& path);
  // Runs every row, each under its own trace.
  void check(const std::vector<BodyRow>& rows);

 private:
  harness::AuthWorld auth_;
  HeaderList admin_;
};

// True when the reply is a refusal of the body reader (the handler never ran).
bool refused_by_reader(const HttpResult& r);

}  // namespace morvinta::records_test
