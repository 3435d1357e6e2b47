#pragma once
// The booking a draft proposes, the reasons of a match, and the builders of
// payout and webshop-order proposals.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/decimal.hpp"
#include "http/records/records.hpp"
#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

namespace rec = morvinta::http::records;

struct SuggestedLine {
  std::string account_id;
  core::Decimal debit;
  core::Decimal credit;
  std::string description;
  std::optional<std::string> relation_id;
  std::optional<std::string> matched_transaction_id;
  static constexpr std::string_view record_name = "SuggestedLine";
  static constexpr auto record_fields() {
    using L = SuggestedLine;
    return std::make_tuple(rec::field("account_id", &L::account_id), rec::field("debit", &L::debit),
                           rec::field("credit", &L::credit), rec::field("description", &L::description),
                           rec::field("relation_id", &L::relation_id, rec::omit_when_none),
                           rec::field("matched_transaction_id", &L::matched_transaction_id, rec::omit_when_none));
  }
};

struct SuggestedBooking {
  std::string date;
  std::string description;
  std::vector<SuggestedLine> lines;
  std::vector<std::string> issues;
  static constexpr std::string_view record_name = "SuggestedBooking";
  static constexpr auto record_fields() {
    using B = SuggestedBooking;
    return std::make_tuple(rec::field("date", &B::date), rec::field("description", &B::description),
                           rec::field("lines", &B::lines), rec::field("issues", &B::issues));
  }
};

// Compact JSON, "date", "description", "lines", "issues"; a line's optional
// members only when present.
std::string serialize_suggested_booking(const SuggestedBooking& booking);
// None for NULL and for text that does not read as a SuggestedBooking.
std::optional<SuggestedBooking> parse_suggested_booking(const std::optional<std::string>& text);

enum class AutoConfirmMode { Never, GreenOnly, Always };
}  // namespace morvinta::integrations

template <>
struct morvinta::http::records::EnumSpec<morvinta::integrations::AutoConfirmMode> {
  using Mode = morvinta::integrations::AutoConfirmMode;
  static constexpr std::string_view name = "AutoConfirmMode";
  static constexpr EnumName<Mode> variants[] = {
      {Mode::Never, "never"}, {Mode::GreenOnly, "green_only"}, {Mode::Always, "always"}};
};

namespace morvinta::integrations {
// The "auto_confirm_mode" of a configuration text; anything unknown is never.
AutoConfirmMode read_auto_confirm_mode(std::string_view config_json);
// Does the mode book a draft of this confidence without review (exact text)?
bool auto_confirms(AutoConfirmMode mode, const std::optional<std::string>& confidence);

struct MatchReason {
  std::string i18n_key;
  std::optional<std::string> detail;
};
struct MatchResult {
  std::vector<MatchReason> reasons;
  std::optional<std::string> matched_invoice_id;
  std::optional<std::string> matched_relation_id;
  std::string confidence = "none";
};
MatchResult no_match_result();
// [{"i18n_key", "detail"}...], "detail" always written.
std::string serialize_match_reasons(const std::vector<MatchReason>& reasons);

// The first invoice-number-like token of a payment description.
std::optional<std::string> extract_invoice_number(std::string_view description);

// The first 10 bytes of a timestamp, unless that would split a character.
std::string booking_date_of(std::string_view timestamp);

SuggestedBooking build_payout_draft(const std::string& payout_id, const std::string& reference,
                                    const core::Decimal& amount, std::string_view timestamp,
                                    const std::optional<std::string>& bank_account,
                                    const std::optional<std::string>& balance_account);

struct WebshopOrder {
  std::string number;
  std::string created_at;
  std::optional<std::string> customer_name;
  core::Decimal total;
  core::Decimal total_tax;
};
struct WebshopBookingConfig {
  std::optional<std::string> bank_webshop_account_id;
  std::optional<std::string> default_revenue_account_id;
  std::optional<std::string> vat_account_id;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;
};
SuggestedBooking build_webshop_order_draft(const WebshopOrder& order, const WebshopBookingConfig& config);
bool is_paid_order_status(std::string_view status);

}  // namespace morvinta::integrations
