#pragma once
// The one error type of the API and the domain code. Domain and handler code
// throw it; the router maps it to a response in one place.
#include <cstdint>
#include <exception>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvinta::core {

enum class ApiErrorKind {
  NotFound,
  AlreadyExists,
  Validation,
  PeriodClosed,
  NotBalanced,
  AuthFailed,
  AccessDenied,
  RateLimited,
  Storage,
  Import,
  Export,
  Internal,
};

// An opaque failure wrapped by ApiError::Internal: a message and its causes,
// outermost first.
struct InternalError {
  std::string message;
  std::vector<std::string> causes;
};

// A name or value of a refusal's parameter made fit for the text
// "key|name=value&...": "%", "&", "=" and "|" percent-encoded; the error
// mapping decodes them (refusal_param_value).
std::string refusal_param(std::string_view value);
// The parameter as it was before refusal_param.
std::string refusal_param_value(std::string_view encoded);

// A refusal's text "key|name=value&..." read back, the one place that
// undoes refusal_param: its key and each parameter as it was given, in the
// text's order (a piece without "=" names no parameter); none for a text
// that is no such refusal (one not starting with "error.").
struct RefusalText {
  std::string key;
  std::vector<std::pair<std::string, std::string>> params;
  // The text as a person reads it: the key, then each piece with its
  // name and value as given ("account=X&Y", not "account=X%26Y").
  std::string shown;
};
std::optional<RefusalText> read_refusal(std::string_view text);

class ApiError : public std::exception {
 public:
  static ApiError not_found(std::string entity, std::string id);
  static ApiError already_exists(std::string entity, std::string id);
  static ApiError validation(std::string text);
  // A Validation refusal with an error key and its parameters, as the text
  // "key|name=value&name=value" with each name and value percent-encoded
  // where it holds "%", "&", "=" or "|" (refusal_param), so that no value
  // can end its parameter or name another, whatever it holds.
  static ApiError refusal(std::string_view key,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> params);
  static ApiError period_closed(std::int32_t year, std::uint8_t period);
  // Decimal totals in their plain text form.
  static ApiError not_balanced(std::string debit, std::string credit);
  static ApiError auth_failed(std::string text);
  static ApiError access_denied(std::string text);
  static ApiError rate_limited(std::string text);
  static ApiError storage(std::string text);
  static ApiError import_error(std::string text);
  static ApiError export_error(std::string text);
  static ApiError internal(InternalError error);
  static ApiError internal(std::string message);

  ApiErrorKind kind() const { return kind_; }
  // The text of the one-text variants; the message of Internal.
  const std::string& text() const { return text_; }
  const std::string& entity() const { return a_; }
  const std::string& id() const { return b_; }
  const std::string& debit() const { return a_; }
  const std::string& credit() const { return b_; }
  std::int32_t year() const { return year_; }
  std::uint8_t period() const { return period_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // When the same request may be tried again, in seconds (a refusal for
  // now: a rate limit, a lock): the answer's Retry-After.
  ApiError& with_retry_after(std::int64_t seconds) {
    retry_after_ = seconds < 1 ? 1 : seconds;
    return *this;
  }
  std::optional<std::int64_t> retry_after() const { return retry_after_; }

  // The display text used in log lines and messages.
  const std::string& display() const { return display_; }
  const char* what() const noexcept override { return display_.c_str(); }
  // Structured debug notation, e.g. NotFound { entity: "x", id: "1" }.
  std::string debug() const;

 private:
  explicit ApiError(ApiErrorKind kind) : kind_(kind) {}
  void finish();

  ApiErrorKind kind_;
  std::string text_;
  std::string a_, b_;
  std::int32_t year_ = 0;
  std::uint8_t period_ = 0;
  std::vector<std::string> causes_;
  std::string display_;
  std::optional<std::int64_t> retry_after_;
};

const char* kind_name(ApiErrorKind kind);

// A text in debug notation: double quotes, backslash escapes for quotes,
// backslashes and control characters.
std::string debug_quote(std::string_view text);

}  // namespace morvinta::core
