/*
 * Builds the errors of the API together with their display and debug texts, and writes and reads
 * the parameters carried in a refusal's text. Each factory sets the kind, fills the fields that
 * kind uses and ends with finish, which composes the display text from them. The fields a_ and b_
 * are shared between kinds: entity and id for some, debit and credit for another. A refusal
 * travels as the text of a Validation error, and read_refusal takes it apart again, also for
 * finish.
 */
#include "core/api_error.hpp"

#include <fmt/format.h>

namespace morvinta::core {

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// newly added kind. The last return serves values outside the enumeration.
const char* kind_name(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::NotFound: return "NotFound";
    case ApiErrorKind::AlreadyExists: return "AlreadyExists";
    case ApiErrorKind::Validation: return "Validation";
    case ApiErrorKind::PeriodClosed: return "PeriodClosed";
    case ApiErrorKind::NotBalanced: return "NotBalanced";
    case ApiErrorKind::AuthFailed: return "AuthFailed";
    case ApiErrorKind::AccessDenied: return "AccessDenied";
    case ApiErrorKind::RateLimited: return "RateLimited";
    case ApiErrorKind::Storage: return "Storage";
    case ApiErrorKind::Import: return "Import";
    case ApiErrorKind::Export: return "Export";
    case ApiErrorKind::Internal: return "Internal";
  }
  return "Internal";
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // Read as unsigned char: where plain char is signed, the bytes of a UTF-8 character would be
  // negative, pass the test for below 0x20 and be escaped. This way they are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

ApiError ApiError::not_found(std::string entity, std::string id) {
  ApiError e(ApiErrorKind::NotFound);
  e.a_ = std::move(entity);
  e.b_ = std::move(id);
  e.finish();
  return e;
}

ApiError ApiError::already_exists(std::string entity, std::string id) {
  ApiError e(ApiErrorKind::AlreadyExists);
  e.a_ = std::move(entity);
  e.b_ = std::move(id);
  e.finish();
  return e;
}

std::string refusal_param(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      // The percent sign must be encoded too: a value "%26" becomes "%2526" and reads back as
      // "%26", where it would otherwise turn into "&".
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '=': out += "%3D"; break;
      case '|': out += "%7C"; break;
      default: out += c;
    }
  }
  return out;
}

std::string refusal_param_value(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Needs two characters after the percent sign, so a cut-off "%2" at the end is copied as it
    // stands. So is a code that refusal_param never writes, such as "%41".
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      const std::string_view code = encoded.substr(i + 1, 2);
      const char decoded = code == "25" ? '%' : code == "26" ? '&' : (code == "3D" || code == "3d") ? '='
                         : (code == "7C" || code == "7c") ? '|' : '\0';
      if (decoded != '\0') {
        out += decoded;
        // Steps over the two digits; the loop's own step passes the percent sign. Decoded output
        // is not scanned again, so "%2526" gives "%26" and not "&".
        i += 2;
        continue;
      }
    }
    out += encoded[i];
  }
  return out;
}

std::optional<RefusalText> read_refusal(std::string_view text) {
  if (text.rfind("error.", 0) != 0) return std::nullopt;
  RefusalText out;
  const auto bar = text.find('|');
  // Without a bar, find gives npos and substr takes the whole text as the key.
  out.key = std::string(text.substr(0, bar));
  out.shown = out.key;
  if (bar == std::string_view::npos) return out;
  out.shown += '|';
  std::string_view rest = text.substr(bar + 1);
  // The text is split before anything is decoded, so an encoded "&" cannot end a piece:
  // "error.x|account=X%26Y" gives one parameter, account with value "X&Y".
  for (bool first = true;; first = false) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    if (!first) out.shown += '&';
    // Splits at the first "=" only: a handwritten "a=b=c" gives name "a" and value "b=c".
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      // The names refer to the element inside the vector, so they hold only until the next
      // emplace_back, which may move the elements.
      auto& [name, value] = out.params.emplace_back(refusal_param_value(piece.substr(0, eq)),
                                                    refusal_param_value(piece.substr(eq + 1)));
      out.shown += name + "=" + value;
    } else {
      out.shown += refusal_param_value(piece);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

ApiError ApiError::refusal(std::string_view key,
                           std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  // The key goes in unencoded, and read_refusal recognises the result only if it starts with
  // "error.". With key "error.x" and parameters a=1 and b=2 the text is "error.x|a=1&b=2"; without
  // parameters it is the key alone.
  std::string text(key);
  char separator = '|';
  for (const auto& [name, value] : params) {
    text += separator;
    text += refusal_param(name);
    text += '=';
    text += refusal_param(value);
    separator = '&';
  }
  return validation(std::move(text));
}

// Any text starting with "error." is displayed as a refusal, whether or not it came through
// refusal.
ApiError ApiError::validation(std::string text) {
  ApiError e(ApiErrorKind::Validation);
  e.text_ = std::move(text);
  e.finish();
  return e;
}

ApiError ApiError::period_closed(std::int32_t year, std::uint8_t period) {
  ApiError e(ApiErrorKind::PeriodClosed);
  e.year_ = year;
  e.period_ = period;
  e.finish();
  return e;
}

ApiError ApiError::not_balanced(std::string debit, std::string credit) {
  ApiError e(ApiErrorKind::NotBalanced);
  e.a_ = std::move(debit);
  e.b_ = std::move(credit);
  e.finish();
  return e;
}

// Defines one factory per use, for the kinds that carry a single text; they differ only in name
// and kind.
#define MORVINTA_TEXT_VARIANT(fn, kind)   \
  ApiError ApiError::fn(std::string text) { \
    ApiError e(ApiErrorKind::kind);         \
    e.text_ = std::move(text);              \
    e.finish();                             \
    return e;                               \
  }
MORVINTA_TEXT_VARIANT(auth_failed, AuthFailed)
MORVINTA_TEXT_VARIANT(access_denied, AccessDenied)
MORVINTA_TEXT_VARIANT(rate_limited, RateLimited)
MORVINTA_TEXT_VARIANT(storage, Storage)
MORVINTA_TEXT_VARIANT(import_error, Import)
MORVINTA_TEXT_VARIANT(export_error, Export)
#undef MORVINTA_TEXT_VARIANT

ApiError ApiError::internal(InternalError error) {
  ApiError e(ApiErrorKind::Internal);
  e.text_ = std::move(error.message);
  e.causes_ = std::move(error.causes);
  e.finish();
  return e;
}

// Wraps the message with an empty list of causes, so both overloads take the same path.
ApiError ApiError::internal(std::string message) { return internal(InternalError{std::move(message), {}}); }

// Must run after the fields are set: display_ is composed once, and what() returns a pointer into
// it without building anything. A field changed later would not show.
void ApiError::finish() {
  switch (kind_) {
    case ApiErrorKind::NotFound: display_ = fmt::format("Not found: {} with id '{}'", a_, b_); break;
    case ApiErrorKind::AlreadyExists: display_ = fmt::format("Already exists: {} with id '{}'", a_, b_); break;
    case ApiErrorKind::Validation: {
      // A refusal's parameters are shown as they were given.
      const auto refusal = read_refusal(text_);
      // Only the display is decoded; text_ keeps the encoded form, so read_refusal can still split
      // it correctly.
      display_ = "Validation error: " + (refusal ? refusal->shown : text_);
      break;
    }
    case ApiErrorKind::PeriodClosed:
      display_ = fmt::format("Period {} of year {} is closed - no mutations allowed", period_, year_);
      break;
    case ApiErrorKind::NotBalanced:
      display_ = fmt::format("Transaction not balanced: debit {} != credit {}", a_, b_);
      break;
    case ApiErrorKind::AuthFailed: display_ = "Authentication failed: " + text_; break;
    case ApiErrorKind::AccessDenied: display_ = "Access denied: " + text_; break;
    case ApiErrorKind::RateLimited: display_ = "Too many requests: " + text_; break;
    case ApiErrorKind::Storage: display_ = "Storage error: " + text_; break;
    case ApiErrorKind::Import: display_ = "Import error: " + text_; break;
    case ApiErrorKind::Export: display_ = "Export error: " + text_; break;
    // The causes are left out here; debug lists them.
    case ApiErrorKind::Internal: display_ = text_; break;
  }
}

std::string ApiError::debug() const {
  const std::string name = kind_name(kind_);
  switch (kind_) {
    case ApiErrorKind::NotFound:
    case ApiErrorKind::AlreadyExists:
      return fmt::format("{} {{ entity: {}, id: {} }}", name, debug_quote(a_), debug_quote(b_));
    case ApiErrorKind::PeriodClosed:
      return fmt::format("{} {{ year: {}, period: {} }}", name, year_, period_);
    case ApiErrorKind::NotBalanced:
      // The totals stand unquoted, unlike the entity and id above.
      return fmt::format("{} {{ debit: {}, credit: {} }}", name, a_, b_);
    case ApiErrorKind::Internal: {
      std::string out = name + "(" + text_;
      // A single cause stands without a number, several are numbered from 0: causes "disk" and
      // "full" give the lines "0: disk" and "1: full". Message and causes are not escaped, so
      // their line breaks stay.
      if (causes_.size() == 1) {
        out += "\n\nCaused by:\n    " + causes_[0];
      } else if (causes_.size() > 1) {
        out += "\n\nCaused by:";
        for (std::size_t i = 0; i < causes_.size(); ++i) out += fmt::format("\n    {}: {}", i, causes_[i]);
      }
      return out + ")";
    }
    default:
      return name + "(" + debug_quote(text_) + ")";
  }
}

}  // namespace morvinta::core
