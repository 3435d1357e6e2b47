#pragma once
// The payment service providers (Mollie, Stripe) and what their syncs share.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/providers/payment_matching.hpp"
#include "modules/integrations/registry.hpp"
#include "modules/integrations/settlements.hpp"

namespace morvinta::integrations {

std::shared_ptr<const IntegrationProvider> make_mollie_provider();
std::shared_ptr<const IntegrationProvider> make_stripe_provider();

// The ledger accounts of a payout: the receiving bank and the provider balance.
struct PayoutAccounts {
  std::optional<std::string> bank_account;
  std::optional<std::string> balance_account;
};

// What sets one payment provider apart; the sync itself is shared: payments
// read newest first and proposed after matching, then every payout page,
// payouts recorded once paid out, then waiting payouts released.
struct PaymentProviderSpec {
  std::string_view kind;
  std::string_view api_version;
  std::string_view docs_url;
  std::string_view default_base;
  std::vector<ProviderField> (*credential_fields)();
  std::vector<ProviderField> (*config_fields)();
  const char* key_field;                               // the credential with the key
  void (*check_key)(std::string_view key, bool sandbox);  // before any request
  const char* test_path;                               // the connection test's GET
  const char* refused_text;                            // InvalidCredentials on a 401 there
  const char* name;                                    // "Mollie": in error texts
  std::string_view page_size;
  const char* cursor_param;  // the query key of the next (older) page
  const char* payments_path;
  Page (*parse_payments)(const Json& page);
  bool (*is_paid)(const std::string& status);
  const char* payment_type_prefix;  // + status: the event type
  PaymentFacts (*facts)(const PageItem& item);
  PaymentBookingAccounts (*booking_accounts)(const Json& config);
  const char* payouts_path;
  Page (*parse_payouts)(const Json& page);
  const char* paid_payout_status;
  const char* payout_event_type;
  SettlementTerms (*payout_terms)(std::string_view payload_json);
  const char* payout_label_prefix;  // + reference: the proposal's description
  PayoutAccounts (*payout_accounts)(const Json& config);
  // Releases the integration's waiting payouts whose bank line has arrived.
  std::uint64_t (*release_waiting)(storage::Pool& pool, const std::string& integration_id,
                                   const std::string& company_id, const Json& config);
};
std::shared_ptr<const IntegrationProvider> make_payment_provider(const PaymentProviderSpec& spec);

inline constexpr std::chrono::seconds kPaymentProviderTimeout{15};

// One GET with "Authorization: Bearer <key>". Network when no answer came;
// a status outside 2xx is Provider "<label> returned <status>: <body cut>";
// a body that is not JSON is Provider "parse JSON: ...".
Json bearer_get_json(const std::string& url, const std::string& key, std::string_view label,
                     const SyncContext* context);

// Lists served newest first are read from the newest page on. The reading
// stops after a page that brought nothing new, once the newest item of the
// last complete sync (the stored cursor) has been passed; without a cursor,
// or while a failed sync left older pages unread, every page is read.
class NewestFirstPaging {
 public:
  explicit NewestFirstPaging(const std::optional<std::string>& cursor) : cursor_(cursor) {}
  // After a page is recorded: its item ids, newest first, and how many of its
  // events were new. True when the next page is to be read.
  template <class Items>
  bool after_page(const Items& items, std::uint64_t inserted) {
    for (const auto& item : items) {
      if (!newest_) newest_ = item.id;
      if (cursor_ && item.id == *cursor_) passed_cursor_ = true;
    }
    return !(passed_cursor_ && inserted == 0 && !items.empty());
  }
  // The newest id seen, else the stored cursor.
  std::optional<std::string> new_cursor() const { return newest_ ? newest_ : cursor_; }

 private:
  std::optional<std::string> cursor_;
  std::optional<std::string> newest_;
  bool passed_cursor_ = false;
};

}  // namespace morvinta::integrations
