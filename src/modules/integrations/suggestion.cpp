#include "modules/integrations/suggestion.hpp"

#include "core/text.hpp"

namespace morvinta::integrations {

std::string serialize_suggested_booking(const SuggestedBooking& booking) { return rec::to_json_text(booking); }

std::optional<SuggestedBooking> parse_suggested_booking(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return rec::read_json_document<SuggestedBooking>(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

AutoConfirmMode read_auto_confirm_mode(std::string_view config_json) {
  const auto doc = rec::parse_json_text(config_json);
  if (!doc || !doc->is_object()) return AutoConfirmMode::Never;
  const auto it = doc->find("auto_confirm_mode");
  if (it == doc->end() || !it->is_string()) return AutoConfirmMode::Never;
  const auto& mode = it->get_ref<const std::string&>();
  if (mode == "green_only") return AutoConfirmMode::GreenOnly;
  if (mode == "always") return AutoConfirmMode::Always;
  return AutoConfirmMode::Never;
}

bool auto_confirms(AutoConfirmMode mode, const std::optional<std::string>& confidence) {
  if (!confidence) return false;
  switch (mode) {
    case AutoConfirmMode::Never: return false;
    case AutoConfirmMode::GreenOnly: return *confidence == "high";
    case AutoConfirmMode::Always: return *confidence == "high" || *confidence == "medium" || *confidence == "low";
  }
  return false;
}

MatchResult no_match_result() {
  MatchResult r;
  r.reasons.push_back({"match.reason.no_match", std::nullopt});
  return r;
}

std::string serialize_match_reasons(const std::vector<MatchReason>& reasons) {
  Json out = Json::array();
  for (const auto& r : reasons) {
    out.push_back(Json{{"i18n_key", r.i18n_key}, {"detail", r.detail ? Json(*r.detail) : Json(nullptr)}});
  }
  return out.dump();
}

std::optional<std::string> extract_invoice_number(std::string_view s) {
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t c = 0;
  while (c < s.size()) {
    std::size_t a = c;
    if (is_letter(s[c])) {
      std::size_t letters = 0;
      while (a < s.size() && letters < 4 && is_letter(s[a])) {
        ++a;
        ++letters;
      }
      if (a >= s.size()) return std::nullopt;
      if (s[a] == '-' || s[a] == '/' || s[a] == '_') ++a;
    }
    std::size_t end = a;
    std::size_t digits = 0;
    while (end < s.size() && (is_digit(s[end]) || s[end] == '-' || s[end] == '/')) {
      if (is_digit(s[end])) ++digits;
      ++end;
    }
    if (end > a && digits >= 3 && end - c <= 24) return std::string(s.substr(c, end - c));
    c = std::max(c + 1, end > a ? end : a);
  }
  return std::nullopt;
}

std::string booking_date_of(std::string_view timestamp) {
  if (timestamp.size() <= 10) return std::string(timestamp);
  // A byte 10xxxxxx continues a character begun before it.
  if ((static_cast<unsigned char>(timestamp[10]) & 0xC0) == 0x80) return std::string(timestamp);
  return std::string(timestamp.substr(0, 10));
}

SuggestedBooking build_payout_draft(const std::string& payout_id, const std::string& reference,
                                    const core::Decimal& amount, std::string_view timestamp,
                                    const std::optional<std::string>& bank_account,
                                    const std::optional<std::string>& balance_account) {
  SuggestedBooking b;
  b.date = booking_date_of(timestamp);
  b.description = "Mollie payout " + payout_id + " \u2014 " + reference;
  if (!bank_account) {
    b.issues = {"integrations.draft.issue.bank_account_missing"};
    return b;
  }
  if (!balance_account) {
    b.issues = {"integrations.draft.issue.bank_mollie_missing"};
    return b;
  }
  b.lines.push_back({*bank_account, amount, core::Decimal(), "Mollie payout " + payout_id, std::nullopt, std::nullopt});
  b.lines.push_back({*balance_account, core::Decimal(), amount, "Saldo Mollie naar bank (" + payout_id + ")",
                     std::nullopt, std::nullopt});
  return b;
}

SuggestedBooking build_webshop_order_draft(const WebshopOrder& order, const WebshopBookingConfig& config) {
  SuggestedBooking b;
  b.date = booking_date_of(order.created_at);
  b.description = "Webshop order " + order.number + " \u2014 " + order.customer_name.value_or("Onbekende klant");
  if (!config.bank_webshop_account_id) {
    b.issues = {"integrations.draft.issue.bank_webshop_missing"};
    return b;
  }
  if (!config.default_revenue_account_id) {
    b.issues = {"integrations.draft.issue.revenue_missing"};
    return b;
  }
  const core::Decimal zero;
  b.lines.push_back({*config.bank_webshop_account_id, order.total, zero, "Order " + order.number, std::nullopt,
                     std::nullopt});
  b.lines.push_back({*config.default_revenue_account_id, zero, order.total - order.total_tax,
                     "Omzet order " + order.number, std::nullopt, std::nullopt});
  if (!order.total_tax.is_zero()) {
    if (!config.vat_account_id) {
      b.lines.clear();
      b.issues = {"integrations.draft.issue.vat_account_missing"};
      return b;
    }
    // Negative VAT (a correction order) is debited, so the proposal balances.
    const bool credit = order.total_tax.is_positive();
    b.lines.push_back({*config.vat_account_id, credit ? zero : -order.total_tax, credit ? order.total_tax : zero,
                       "BTW order " + order.number, std::nullopt, std::nullopt});
  }
  return b;
}

bool is_paid_order_status(std::string_view status) {
  const std::string s = core::ascii_lower(status);
  return s == "paid" || s == "processing" || s == "completed" || s == "fulfilled";
}

}  // namespace morvinta::integrations
