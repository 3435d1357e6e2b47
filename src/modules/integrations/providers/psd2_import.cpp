#include "modules/integrations/providers/psd2_import.hpp"

#include <SQLiteCpp/Transaction.h>

#include "core/log.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/psd2.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

struct StoredConsent {
  std::string id;
  std::optional<std::string> sealed_token;
  std::string bank_id;
  std::optional<std::string> expires_at;
};

std::vector<StoredConsent> active_consents(storage::Lease& conn, const std::string& company_id,
                                           const std::string& integration_id) {
  std::vector<StoredConsent> out;
  storage::CachedQuery q(conn,
                         "SELECT id, external_consent_id, bank_id, expires_at FROM psd2_consents "
                         "WHERE company_id = ?1 AND integration_id = ?2 AND status = 'active' "
                         "ORDER BY created_at DESC");
  q->bind(1, company_id);
  q->bind(2, integration_id);
  while (q->executeStep()) {
    StoredConsent c;
    c.id = q->getColumn(0).getString();
    if (q->getColumn(1).isText()) c.sealed_token = q->getColumn(1).getString();
    if (q->getColumn(2).isText()) c.bank_id = q->getColumn(2).getString();
    if (!q->getColumn(3).isNull()) c.expires_at = q->getColumn(3).getString();
    out.push_back(std::move(c));
  }
  return out;
}

bool has_expired(const StoredConsent& consent, core::Timestamp now) {
  if (!consent.expires_at) return false;
  const auto expires = core::parse_rfc3339(*consent.expires_at);
  return expires && *expires <= now;
}

void mark_expired(storage::Lease& conn, const std::string& consent_id) {
  storage::CachedQuery q(conn,
                         "UPDATE psd2_consents SET status = 'expired', updated_at = ?1 WHERE id = ?2 AND status = 'active'");
  q->bind(1, now_text());
  q->bind(2, consent_id);
  q->exec();
}

// REQUIRES: inside a write transaction.
bool insert_staging_line(storage::Lease& conn, const std::string& company_id, std::string_view kind,
                         const std::string& bank_id, const Psd2Transaction& t, const std::string& statement_date) {
  storage::CachedQuery q(conn,
                         "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, "
                         "description, counterparty_name, counterparty_iban, bank_account_iban, dedup_hash) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  q->bind(1, company_id);
  q->bind(2, statement_date);
  q->bind(3, psd2_amount_text(t.amount));
  q->bind(4, t.amount.is_negative() ? "Debit" : "Credit");
  q->bind(5, t.description);
  storage::bind_optional(*q, 6, t.counterparty_name);
  storage::bind_optional(*q, 7, t.counterparty_iban);
  q->bind(8, bank_id);
  q->bind(9, psd2_dedup_key(kind, t.id));
  return q->exec() == 1;
}

}  // namespace

std::optional<ActiveConsent> load_active_consent(const IntegrationsContext& context, storage::Lease& conn,
                                                 const std::string& company_id, const std::string& integration_id,
                                                 core::Timestamp now) {
  for (const auto& stored : active_consents(conn, company_id, integration_id)) {
    if (has_expired(stored, now)) {
      mark_expired(conn, stored.id);
      core::log::infof(kLogTarget, "PSD2 consent {} of integration {} expired", stored.id, integration_id);
      continue;
    }
    ActiveConsent consent{stored.id, std::nullopt, stored.bank_id};
    if (stored.sealed_token) consent.token = open_consent_token(context.master_key, stored.id, *stored.sealed_token);
    return consent;
  }
  return std::nullopt;
}

std::string psd2_dedup_key(std::string_view kind, std::string_view transaction_id) {
  std::string key = "psd2:";
  key.append(kind);
  key += ':';
  key.append(transaction_id);
  return key;
}

std::optional<std::string> psd2_statement_date(std::string_view date) {
  if (date.size() < 10) return std::nullopt;
  const auto day = core::Date::try_parse_strict(date.substr(0, 10));
  if (!day) return std::nullopt;
  return day->to_string();
}

TransactionPage read_transaction_page(const ExactAnswer& page, const char* items_pointer, const char* token_pointer,
                                      std::optional<Psd2Transaction> (*read_item)(const ExactNode&)) {
  TransactionPage out;
  const ExactNode items = page.root().at_pointer(items_pointer);
  if (items.json().is_array()) {
    for (std::size_t i = 0; i < items.json().size(); ++i) {
      if (auto t = read_item(items.at(i))) out.transactions.push_back(std::move(*t));
    }
  }
  const auto next = page.root().at_pointer(token_pointer).text();
  if (next && !next->empty()) out.next_page_token = *next;
  return out;
}

std::string psd2_amount_text(const core::Decimal& amount) { return amount.abs().normalized().to_string(); }

SyncOutcome run_psd2_sync(const SyncContext& context, std::string_view kind, const Psd2PageFetch& fetch) {
  SyncOutcome outcome;
  storage::Pool& pool = *context.integrations.pool;
  const auto consent = storage_step([&] {
    auto conn = pool.acquire();
    return load_active_consent(context.integrations, conn, context.company_id, context.integration_id, core::now());
  });
  if (!consent) {
    outcome.note = "integrations.psd2.no_active_consent";
    return outcome;
  }
  if (!consent->token || consent->token->empty()) {
    outcome.note = "integrations.psd2.no_access_token";
    return outcome;
  }
  PagingGuard paging;
  std::optional<std::string> page_token;
  while (true) {
    const TransactionPage page = fetch(*consent, *consent->token, page_token);
    storage_step([&] {
      auto conn = pool.acquire();
      storage::WriteTransaction tx(conn);
      for (const auto& t : page.transactions) {
        const auto date = psd2_statement_date(t.date);
        if (!date) {
          core::log::warnf(kLogTarget, "{} transaction {} left out: date '{}' is not a day", kind, outside_text(t.id),
                           outside_text(t.date));
          continue;
        }
        if (insert_staging_line(conn, context.company_id, kind, consent->bank_id, t, *date)) {
          ++outcome.events_processed;
        } else {
          ++outcome.events_skipped;
        }
      }
      tx.commit();
    });
    if (!page.next_page_token) break;
    paging.next(*page.next_page_token);
    page_token = page.next_page_token;
  }
  return outcome;
}

}  // namespace morvinta::integrations
