/*
 * Runs request bodies from a table through a live server and compares the replies with the exact
 * refusal text of the body reader. check sends each row's sample first, then `{}`, `[]` and, when
 * given, the shorter array, each put into the row's frame and sent with the administrator headers
 * made at construction. An empty expected message means the record must get past the reader;
 * otherwise status 422 and the whole text, column included, must match.
 */
#include "sign_on_bodies_fixture.hpp"

#include <gtest/gtest.h>

namespace morvinta::records_test {

std::string missing(const std::string& field) { return "missing field `" + field + "`"; }

std::string too_short(std::size_t position, const std::string& record, std::size_t fields) {
  return "invalid length " + std::to_string(position) + ", expected struct " + record + " with " +
         std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

// A reply with another status, such as 400, still counts as the reader's when its body opens with
// one of the two fixed phrases.
bool refused_by_reader(const HttpResult& r) {
  return r.status == 413 || r.status == 415 || r.status == 422 || r.body.rfind("Failed to ", 0) == 0 ||
         r.body.rfind("Expected request with", 0) == 0;
}

BodyWorld::BodyWorld() { admin_ = auth_.api().session_headers(auth_.admin()); }

HttpResult BodyWorld::send(const std::string& method, const std::string& path, const std::string& body,
                           const std::string& content_type) {
  // Works on a copy, so one request's content type does not stay in admin_, which get sends as it
  // stands.
  HeaderList headers = admin_;
  headers.emplace("content-type", content_type);
  return auth_.client().request(method, path, body, headers);
}

HttpResult BodyWorld::get(const std::string& path) { return auth_.client().request("GET", path, {}, admin_); }

namespace {

std::string put_in(const std::string& frame, const std::string& record) {
  // The first "@" is the one replaced, so a frame must hold one.
  const auto at = frame.find('@');
  return frame.substr(0, at) + record + frame.substr(at + 1);
}

// The refusal of `record` standing at the frame's "@": the reader stands
// right after the record's closing bracket when it finds the fault.
std::string refusal(const BodyRow& row, const std::string& record, const std::string& message) {
  // With the frame `{"config":@}` the "@" is at offset 10, so the record `[]` gives column 12.
  const std::size_t column = row.frame.find('@') + record.size();
  return kUnfit + (row.at.empty() ? "" : row.at + ": ") + message + " at line 1 column " + std::to_string(column);
}

void expect_outcome(BodyWorld& w, const BodyRow& row, const std::string& record, const std::string& message) {
  SCOPED_TRACE(record);
  const auto r = w.send(row.method, row.path, put_in(row.frame, record));
  if (message.empty()) {
    EXPECT_FALSE(refused_by_reader(r)) << r.status << " " << r.body;
  } else {
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(r.body, refusal(row, record, message));
  }
}

}  // namespace

void BodyWorld::check(const std::vector<BodyRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.record + " " + row.method + " " + row.path);
    const auto sample = send(row.method, row.path, put_in(row.frame, row.sample));
    EXPECT_FALSE(refused_by_reader(sample)) << sample.status << " " << sample.body;
    expect_outcome(*this, row, "{}", row.empty_object);
    expect_outcome(*this, row, "[]", row.empty_array);
    if (!row.short_array.empty()) expect_outcome(*this, row, row.short_array, row.short_outcome);
  }
}

}  // namespace morvinta::records_test
