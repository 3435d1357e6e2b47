#pragma once
// Bank transactions read through a PSD2 aggregator (Tink, Yapily) and stored
// as unbooked lines of the bank inbox. What the two aggregators share: the
// active consent, the line written per transaction with its duplicate key,
// and the paging loop of a sync. No HTTP types of the server.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "modules/integrations/providers/json_numbers.hpp"
#include "modules/integrations/registry.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::integrations {

struct Psd2Transaction {
  std::string id;
  std::string currency = "EUR";  // read, not stored: the inbox has no currency
  std::string description;
  std::string date;  // as the aggregator gives it
  std::optional<std::string> counterparty_name;
  std::optional<std::string> counterparty_iban;
  core::Decimal amount;  // negative for money leaving the account
};

struct TransactionPage {
  std::vector<Psd2Transaction> transactions;  // unreadable items left out
  std::optional<std::string> next_page_token;
};

struct ActiveConsent {
  std::string id;
  std::optional<std::string> token;  // opened; none when absent or unreadable
  std::string bank_id;
};

// The newest active consent of the integration that has not passed its
// `expires_at`; consents found past it are set 'expired' on the way.
// REQUIRES: `conn` may write (outside a transaction).
std::optional<ActiveConsent> load_active_consent(const IntegrationsContext& context, storage::Lease& conn,
                                                 const std::string& company_id, const std::string& integration_id,
                                                 core::Timestamp now);

// "psd2:" + kind + ":" + transaction id.
std::string psd2_dedup_key(std::string_view kind, std::string_view transaction_id);
// The first ten characters of the aggregator's date when they are a day
// ("YYYY-MM-DD"), else none.
std::optional<std::string> psd2_statement_date(std::string_view date);
// The inbox's amount text: absolute value, trailing fraction zeros removed.
std::string psd2_amount_text(const core::Decimal& amount);

// One page of an aggregator's transactions, from the consent and the page
// token of the previous page (none for the first). Throws IntegrationError.
using Psd2PageFetch = std::function<TransactionPage(const ActiveConsent& consent, const std::string& token,
                                                    const std::optional<std::string>& page_token)>;

// The sync both aggregators run: consent, every page, one inbox line per new
// transaction (a page in one transaction), the counts. Items whose date is
// not a day are left out and logged.
SyncOutcome run_psd2_sync(const SyncContext& context, std::string_view kind, const Psd2PageFetch& fetch);

// The elements at `items_pointer` through `read_item` (unreadable ones left
// out) and the next page's token: the text at `token_pointer` unless empty.
TransactionPage read_transaction_page(const ExactAnswer& page, const char* items_pointer, const char* token_pointer,
                                      std::optional<Psd2Transaction> (*read_item)(const ExactNode&));

// The transaction readers, exposed for their tests.
std::optional<Psd2Transaction> map_tink_transaction(const ExactNode& element);
TransactionPage parse_tink_transaction_page(const ExactAnswer& page);
std::optional<Psd2Transaction> map_yapily_transaction(const ExactNode& element);
TransactionPage parse_yapily_transaction_page(const ExactAnswer& page);

std::shared_ptr<const IntegrationProvider> make_tink_provider();
std::shared_ptr<const IntegrationProvider> make_yapily_provider();

}  // namespace morvinta::integrations
