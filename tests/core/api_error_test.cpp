/*
 * Builds errors through the named factories of ApiError and compares three texts of each with
 * literals: the debug form, the display form and what(). The debug form shows the variant and its
 * escaped fields, the display form is a plain sentence.
 */
#include <gtest/gtest.h>

#include "core/api_error.hpp"

using morvinta::core::ApiError;
using morvinta::core::InternalError;

TEST(ApiError, DebugAndDisplayForms) {
  struct Case {
    ApiError error;
    std::string debug;
    std::string display;
  };
  const std::vector<Case> cases{
      {ApiError::not_found("Account", "8000"), R"(NotFound { entity: "Account", id: "8000" })",
       "Not found: Account with id '8000'"},
      {ApiError::already_exists("Journal", "V\"K"), R"(AlreadyExists { entity: "Journal", id: "V\"K" })",
       "Already exists: Journal with id 'V\"K'"},
      {ApiError::validation("a\\b\nc\td"), R"(Validation("a\\b\nc\td"))", "Validation error: a\\b\nc\td"},
      {ApiError::period_closed(2024, 3), "PeriodClosed { year: 2024, period: 3 }",
       "Period 3 of year 2024 is closed - no mutations allowed"},
      {ApiError::not_balanced("100.50", "99.00"), "NotBalanced { debit: 100.50, credit: 99.00 }",
       "Transaction not balanced: debit 100.50 != credit 99.00"},
      {ApiError::auth_failed("x"), R"(AuthFailed("x"))", "Authentication failed: x"},
      {ApiError::access_denied("x"), R"(AccessDenied("x"))", "Access denied: x"},
      {ApiError::rate_limited("x"), R"(RateLimited("x"))", "Too many requests: x"},
      {ApiError::storage("x"), R"(Storage("x"))", "Storage error: x"},
      {ApiError::import_error("x"), R"(Import("x"))", "Import error: x"},
      {ApiError::export_error("x"), R"(Export("x"))", "Export error: x"},
      {ApiError::internal("Password hashing failed: bad salt"), "Internal(Password hashing failed: bad salt)",
       "Password hashing failed: bad salt"},
      {ApiError::internal(InternalError{"outer", {"inner"}}), "Internal(outer\n\nCaused by:\n    inner)", "outer"},
      {ApiError::internal(InternalError{"outer", {"a", "b"}}), "Internal(outer\n\nCaused by:\n    0: a\n    1: b)",
       "outer"},
      {ApiError::storage(std::string("\x01", 1)), R"(Storage("\u{1}"))", "Storage error: \x01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.display(), c.display);
    // what() has to carry the display text, so code that catches a plain std::exception sees the
    // same sentence.
    EXPECT_STREQ(c.error.what(), c.display.c_str());
  }
}
