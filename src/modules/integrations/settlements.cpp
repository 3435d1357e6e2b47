/*
 * Pairs payouts reported by Mollie and Stripe with the bank credit they arrive as, and turns the
 * matched ones into drafts for review. Both services run through release_waiting_payouts and
 * differ only in the WaitingPayouts record they pass. Each stored payload is reduced to
 * SettlementTerms, find_unbooked_staging_line searches by reference and amount, and payout_release
 * builds the JSON kept on the event. A match moves the event from "settlement_pending_bank" to
 * "pending_review"; without one it stays waiting for a later call.
 */
#include "modules/integrations/settlements.hpp"

#include <cstdint>

#include "core/dates.hpp"
#include "http/records/body.hpp"
#include "modules/integrations/provider_http.hpp"
#include "modules/integrations/suggestion.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::integrations {

namespace {

// Makes text match literally inside a LIKE pattern by putting a backslash before the wildcards %
// and _ and before the backslash itself: A_1 becomes A\_1. It works only with a query that
// declares ESCAPE '\', as the one below does.
std::string like_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// A config that cannot be read yields the default record instead of an error; the matching fits
// function is how a caller tells the two apart.
MollieSettlementConfig read_mollie_settlement_config(const Json& config) {
  return read_config_record<MollieSettlementConfig>(config).value_or(MollieSettlementConfig{});
}

bool mollie_settlement_config_fits(const Json& config) {
  return read_config_record<MollieSettlementConfig>(config).has_value();
}
bool stripe_payout_config_fits(const Json& config) { return read_config_record<StripePayoutConfig>(config).has_value(); }

// Reads what it can: a part that is missing or of the wrong type keeps its default, and text that
// is not a JSON object gives default terms. An empty reference then keeps the payout from being
// matched.
SettlementTerms settlement_terms(std::string_view payload_json) {
  SettlementTerms t;
  const auto doc = http::records::parse_json_text(payload_json);
  if (!doc || !doc->is_object()) return t;
  if (auto it = doc->find("reference"); it != doc->end() && it->is_string()) t.reference = it->get<std::string>();
  Json amount;
  // at() throws when "amount" or "value" is missing. The catch leaves amount as null, which the
  // string test below passes over.
  try {
    amount = doc->at(Json::json_pointer("/amount/value"));
  } catch (const std::exception&) {
  }
  // Only a JSON string counts, such as "12.50"; a bare number 12.5 leaves the default amount.
  if (amount.is_string()) t.amount = core::Decimal::try_parse(amount.get<std::string>()).value_or(core::Decimal());
  // The presence of the key decides, not its value: a settledAt of null leaves the timestamp empty
  // and createdAt is not consulted.
  const auto date = doc->contains("settledAt") ? doc->find("settledAt") : doc->find("createdAt");
  if (date != doc->end() && date->is_string()) t.timestamp = date->get<std::string>();
  return t;
}

std::optional<std::int64_t> find_unbooked_staging_line(storage::Lease& conn, const std::string& company_id,
                                                       const std::string& reference, const core::Decimal& amount) {
  // An empty reference would give the pattern "%%", which fits any description and would leave the
  // amount alone to pick the line.
  if (reference.empty()) return std::nullopt;
  // Ordering by id makes the choice repeatable: if several credits carry the reference and the
  // amount, the lowest id wins.
  storage::CachedQuery q(conn,
                         "SELECT id, amount FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' "
                         "AND debit_credit = 'Credit' AND description LIKE ?2 ESCAPE '\\' ORDER BY id");
  q->bind(1, company_id);
  q->bind(2, "%" + like_escaped(reference) + "%");
  const core::Decimal half_cent = core::Decimal::parse("0.005");
  while (q->executeStep()) {
    const auto line_amount = core::Decimal::try_parse(q->getColumn(1).getString());
    // Compares with a tolerance strictly below half a cent: 100.004 fits 100.00, 100.005 and
    // 100.01 do not. A line whose amount cannot be parsed is passed over.
    if (line_amount && (*line_amount - amount).abs() < half_cent) return q->getColumn(0).getInt64();
  }
  return std::nullopt;
}

namespace {

// What sets one service's payouts apart from the other's. It is filled by position in the two
// match functions, so the order of the members must stay in step with them.
struct WaitingPayouts {
  const char* event_type;
  SettlementTerms (*terms_of)(std::string_view payload_json);
  const char* label_prefix;
  std::optional<std::string> bank_account;
  std::optional<std::string> balance_account;
};

// Turns each waiting payout event whose bank line has arrived into a draft.
std::uint64_t release_waiting_payouts(storage::Pool& pool, const std::string& integration_id,
                                      const std::string& company_id, const WaitingPayouts& kind) {
  struct Waiting {
    std::string id, external_id, payload;
  };
  auto conn = storage_step([&] { return pool.acquire(); });
  // Rows are copied out first, so the query is finished before the same connection is used for
  // lookups and updates in the loop.
  const auto waiting = storage_step([&] {
    storage::CachedQuery q(conn,
                           "SELECT id, external_id, payload_json FROM integration_events WHERE integration_id = ?1 "
                           "AND company_id = ?2 AND event_type = ?3 "
                           "AND match_status = 'settlement_pending_bank'");
    q->bind(1, integration_id);
    q->bind(2, company_id);
    q->bind(3, kind.event_type);
    std::vector<Waiting> out;
    while (q->executeStep()) {
      // A NULL payload becomes an empty string, which yields no reference, so the event simply
      // stays waiting.
      out.push_back({q->getColumn(0).getString(), q->getColumn(1).getString(),
                     q->getColumn(2).isNull() ? "" : q->getColumn(2).getString()});
    }
    return out;
  });
  std::uint64_t released = 0;
  for (const auto& w : waiting) {
    const auto terms = kind.terms_of(w.payload);
    std::optional<std::int64_t> line;
    try {
      line = find_unbooked_staging_line(conn, company_id, terms.reference, terms.amount);
    } catch (const std::exception&) {
      // A failed lookup is treated like a line that has not arrived: this event keeps its status
      // and the loop goes on with the next.
      line.reset();
    }
    if (!line) continue;
    const auto release = payout_release(w.external_id, kind.label_prefix + terms.reference, terms, kind.bank_account,
                                        kind.balance_account);
    const bool changed = storage_step([&] {
      // Only a draft still waiting: one confirmed meanwhile stays as it is.
      storage::WriteTransaction tx(conn);
      storage::CachedQuery u(conn,
                             "UPDATE integration_events SET match_status = 'pending_review', match_confidence = 'high', "
                             "match_reasons_json = ?1, suggested_lines_json = ?2 WHERE id = ?3 AND company_id = ?4 "
                             "AND match_status = 'settlement_pending_bank'");
      u->bind(1, release.reasons_json);
      u->bind(2, release.proposal_json);
      u->bind(3, w.id);
      u->bind(4, company_id);
      // exec returns the number of rows changed. 0 means the status moved on after the list was
      // read, and such an event is not counted as released.
      const bool released_one = u->exec() == 1;
      tx.commit();
      return released_one;
    });
    if (changed) ++released;
  }
  return released;
}

// Expects upper case, since the codes are compared byte for byte; stripe_minor_units_to_amount
// converts before it asks.
bool is_zero_decimal_currency(std::string_view upper) {
  static constexpr std::string_view kWhole[] = {"BIF", "CLP", "DJF", "GNF", "JPY", "KMF", "KRW", "MGA",
                                                "PYG", "RWF", "UGX", "VND", "VUV", "XAF", "XOF", "XPF"};
  for (auto code : kWhole) {
    if (code == upper) return true;
  }
  return false;
}

}  // namespace

std::uint64_t match_settlements_to_bank_lines(storage::Pool& pool, const std::string& integration_id,
                                              const std::string& company_id, const MollieSettlementConfig& config) {
  return release_waiting_payouts(pool, integration_id, company_id,
                                 {"settlement.paid", settlement_terms, "ref ", config.bank_account_id,
                                  config.bank_mollie_account_id});
}

std::uint64_t match_stripe_payouts_to_bank_lines(storage::Pool& pool, const std::string& integration_id,
                                                 const std::string& company_id, const StripePayoutConfig& config) {
  // For Stripe the label is the prefix plus the statement descriptor, because stripe_payout_terms
  // uses that descriptor as the reference.
  return release_waiting_payouts(pool, integration_id, company_id,
                                 {"payout.paid", stripe_payout_terms, "Stripe payout ", config.bank_account_id,
                                  config.bank_stripe_account_id});
}

PayoutRelease payout_release(const std::string& payout_id, const std::string& label, const SettlementTerms& terms,
                             const std::optional<std::string>& bank_account,
                             const std::optional<std::string>& balance_account) {
  const auto booking = build_payout_draft(payout_id, label, terms.amount, terms.timestamp, bank_account, balance_account);
  return {serialize_match_reasons({{"match.reason.settlement_bank_reference", terms.reference}}),
          serialize_suggested_booking(booking)};
}

// Stripe sends whole numbers in the currency's smallest unit: 1050 with "eur" becomes 10.50, while
// 1050 with "jpy" stays 1050. A currency not in the list is taken to have two decimals.
core::Decimal stripe_minor_units_to_amount(std::int64_t units, std::string_view currency) {
  std::string upper(currency);
  for (auto& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return core::Decimal::from_scaled(units, is_zero_decimal_currency(upper) ? 0 : 2);
}

// No value comes back only when the amount itself is not there as an integer; a missing or
// non-text currency is read as "eur".
std::optional<core::Decimal> stripe_amount(const Json& object, const char* key) {
  const auto units = int64_member(object, key);
  if (!units) return std::nullopt;
  std::string currency = "eur";
  if (const auto it = object.find("currency"); it != object.end() && it->is_string()) currency = it->get<std::string>();
  return stripe_minor_units_to_amount(*units, currency);
}

StripePayoutConfig read_stripe_payout_config(const Json& config) {
  return read_config_record<StripePayoutConfig>(config).value_or(StripePayoutConfig{});
}

SettlementTerms stripe_payout_terms(std::string_view payload_json) {
  SettlementTerms t;
  const auto doc = http::records::parse_json_text(payload_json);
  if (!doc || !doc->is_object()) return t;
  if (auto it = doc->find("statement_descriptor"); it != doc->end() && it->is_string()) {
    t.reference = it->get<std::string>();
  }
  // A missing amount becomes the default Decimal, so the terms always carry a number for the line
  // search.
  t.amount = stripe_amount(*doc, "amount").value_or(core::Decimal());
  // Instants are kept in nanoseconds: years 1678 to 2261 fit.
  constexpr std::int64_t kLimit = 9'000'000'000;
  // The range is tested before the conversion because a signed overflow would be undefined:
  // 9,000,000,000 s is 9.0e18 ns, just below the 64-bit limit of about 9.22e18. A value outside
  // the range leaves the timestamp empty while reference and amount still count.
  if (const auto seconds = int64_member(*doc, "arrival_date"); seconds && *seconds > -kLimit && *seconds < kLimit) {
    try {
      t.timestamp = core::format_rfc3339_utc(core::Timestamp(std::chrono::seconds(*seconds)));
    } catch (const std::exception&) {
      t.timestamp.clear();
    }
  }
  return t;
}

}  // namespace morvinta::integrations
