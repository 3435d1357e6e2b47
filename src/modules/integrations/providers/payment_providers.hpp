#pragma once
// The payment service providers (Mollie, Stripe) and what their syncs share.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "modules/integrations/registry.hpp"

namespace morvinta::integrations {

std::shared_ptr<const IntegrationProvider> make_mollie_provider();
std::shared_ptr<const IntegrationProvider> make_stripe_provider();

inline constexpr std::chrono::seconds kPaymentProviderTimeout{15};

// One GET with "Authorization: Bearer <key>". Network when no answer came;
// a status outside 2xx is Provider "<label> returned <status>: <body cut>";
// a body that is not JSON is Provider "parse JSON: ...".
Json bearer_get_json(const std::string& url, const std::string& key, std::string_view label,
                     const SyncContext* context);

// The credential `key` as a non-empty text, else InvalidCredentials "<key> missing".
std::string required_secret(const Json& credentials, const char* key);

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
