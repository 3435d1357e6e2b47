#include "modules/integrations/providers/payment_matching.hpp"

#include <charconv>
#include <map>
#include <set>

#include "core/dates.hpp"
#include "modules/integrations/provider_http.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::integrations {

namespace {

constexpr std::int64_t kDateWindowDays = 14;
constexpr std::size_t kMaxAmountCandidates = 10;

std::optional<std::string> metadata_text(const std::optional<Json>& metadata, const char* key) {
  if (!metadata || !metadata->is_object()) return std::nullopt;
  const auto it = metadata->find(key);
  if (it == metadata->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<core::Date> date_of(const std::optional<std::string>& timestamp) {
  if (!timestamp) return std::nullopt;
  return core::Date::try_parse_strict(std::string_view(*timestamp).substr(0, 10));
}

std::optional<std::string> text_column(SQLite::Statement& q, int index) {
  if (q.getColumn(index).isNull()) return std::nullopt;
  return q.getColumn(index).getString();
}

// Runs one read; a failure leaves what it found so far, which is nothing of
// this rule for the payments not yet seen.
template <class Read>
void best_effort_read(Read read) {
  try {
    read();
  } catch (const std::exception&) {
  }
}

struct Booking {
  std::optional<std::string> relation_id;  // the first relation on its lines
  bool sales = false;
  std::vector<core::Decimal> debits;
};

struct InvoiceLine {
  std::int64_t transaction_id = 0;
  std::optional<std::string> relation_id;
};

struct DebitLine {
  std::int64_t transaction_id = 0;
  core::Date date;
  std::optional<std::string> relation_id;
};

// What the page's statements found, keyed for the in-memory ladder.
struct Ledger {
  std::map<std::int64_t, Booking> bookings;
  std::set<std::string> relations;
  std::map<std::string, InvoiceLine> invoice_numbers;
  std::map<core::Decimal, std::vector<DebitLine>> debit_lines;
};

std::string json_texts(const std::set<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out.dump();
}

void read_bookings(storage::Lease& conn, const std::string& company_id, const std::set<std::int64_t>& ids,
                   Ledger& ledger) {
  if (ids.empty()) return;
  const std::string keys = storage::json_key_list({ids.begin(), ids.end()});
  best_effort_read([&] {
    storage::CachedQuery q(conn,
                           "SELECT t.id, j.journal_type = 'Sales', l.debit_credit, l.amount, l.relation_id "
                           "FROM transactions t LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
                           "LEFT JOIN transaction_lines l ON l.company_id = t.company_id AND l.transaction_id = t.id "
                           "WHERE t.company_id = ?1 AND t.id IN (SELECT value FROM json_each(?2)) "
                           "ORDER BY t.id, l.line_nr");
    q->bind(1, company_id);
    q->bind(2, keys);
    while (q->executeStep()) {
      Booking& b = ledger.bookings[q->getColumn(0).getInt64()];
      b.sales = !q->getColumn(1).isNull() && q->getColumn(1).getInt() == 1;
      if (!b.relation_id) b.relation_id = text_column(*q, 4);
      if (text_column(*q, 2) == "Debit") {
        if (auto amount = core::Decimal::try_parse(q->getColumn(3).getString())) b.debits.push_back(*amount);
      }
    }
  });
}

void read_relations(storage::Lease& conn, const std::string& company_id, const std::set<std::string>& ids,
                    Ledger& ledger) {
  if (ids.empty()) return;
  best_effort_read([&] {
    storage::CachedQuery q(conn,
                           "SELECT id FROM relations WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))");
    q->bind(1, company_id);
    q->bind(2, json_texts(ids));
    while (q->executeStep()) ledger.relations.insert(q->getColumn(0).getString());
  });
}

void read_invoice_numbers(storage::Lease& conn, const std::string& company_id, const std::set<std::string>& tokens,
                          Ledger& ledger) {
  if (tokens.empty()) return;
  best_effort_read([&] {
    storage::CachedQuery q(conn,
                           "SELECT l.invoice_ref, l.doc_ref, l.transaction_id, l.relation_id FROM transaction_lines l "
                           "WHERE l.company_id = ?1 AND (l.invoice_ref IN (SELECT value FROM json_each(?2)) "
                           "OR l.doc_ref IN (SELECT value FROM json_each(?2))) ORDER BY l.transaction_id, l.line_nr");
    q->bind(1, company_id);
    q->bind(2, json_texts(tokens));
    while (q->executeStep()) {
      const InvoiceLine line{q->getColumn(2).getInt64(), text_column(*q, 3)};
      for (int column : {0, 1}) {
        const auto ref = text_column(*q, column);
        if (ref && tokens.count(*ref) != 0) ledger.invoice_numbers.emplace(*ref, line);  // the first line wins
      }
    }
  });
}

void read_debit_lines(storage::Lease& conn, const std::string& company_id, const core::Date& first,
                      const core::Date& last, Ledger& ledger) {
  best_effort_read([&] {
    storage::CachedQuery q(conn,
                           "SELECT t.id, t.date, l.relation_id, l.amount FROM transactions t JOIN transaction_lines l "
                           "ON l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = ?1 "
                           "AND t.date >= ?2 AND t.date <= ?3 AND l.debit_credit = 'Debit' ORDER BY t.id, l.line_nr");
    q->bind(1, company_id);
    q->bind(2, first.add_days(-kDateWindowDays).to_string());
    q->bind(3, last.add_days(kDateWindowDays).to_string());
    while (q->executeStep()) {
      const auto date = core::Date::try_parse_strict(q->getColumn(1).getString());
      const auto amount = core::Decimal::try_parse(q->getColumn(3).getString());
      if (!date || !amount) continue;
      ledger.debit_lines[*amount].push_back({q->getColumn(0).getInt64(), *date, text_column(*q, 2)});
    }
  });
}

// "high" only where booking it without a person is plainly right.
std::string confidence_of(const Booking& booking, const core::Decimal& amount) {
  for (const auto& debit : booking.debits) {
    if (booking.sales && debit == amount) return "high";
  }
  return "medium";
}

MatchResult found_booking(std::int64_t id, const Ledger& ledger, const core::Decimal& amount, std::string reason,
                          std::string detail, std::optional<std::string> relation) {
  MatchResult r;
  r.reasons.push_back({std::move(reason), std::move(detail)});
  r.matched_invoice_id = std::to_string(id);
  r.matched_relation_id = std::move(relation);
  const auto it = ledger.bookings.find(id);
  r.confidence = it == ledger.bookings.end() ? "medium" : confidence_of(it->second, amount);
  return r;
}

MatchResult ladder(const PaymentFacts& p, const Ledger& ledger) {
  if (const auto text = metadata_text(p.metadata, "invoice_id")) {
    if (const auto id = read_booking_id(*text)) {
      if (const auto it = ledger.bookings.find(*id); it != ledger.bookings.end()) {
        return found_booking(*id, ledger, p.amount, "match.reason.metadata_invoice_id", *text, it->second.relation_id);
      }
    }
  }
  if (const auto relation = metadata_text(p.metadata, "relation_id")) {
    if (ledger.relations.count(*relation) != 0) {
      MatchResult r;
      r.reasons.push_back({"match.reason.metadata_relation_id", *relation});
      r.matched_relation_id = *relation;
      r.confidence = "high";
      return r;
    }
  }
  if (const auto token = extract_invoice_number(p.description)) {
    if (const auto it = ledger.invoice_numbers.find(*token); it != ledger.invoice_numbers.end()) {
      return found_booking(it->second.transaction_id, ledger, p.amount, "match.reason.invoice_number_in_description",
                           *token, it->second.relation_id);
    }
  }
  if (const auto date = date_of(p.match_date)) {
    std::vector<const DebitLine*> candidates;
    if (const auto it = ledger.debit_lines.find(p.amount); it != ledger.debit_lines.end()) {
      std::set<std::pair<std::int64_t, std::optional<std::string>>> seen;
      for (const auto& line : it->second) {
        if (candidates.size() == kMaxAmountCandidates) break;
        if (std::abs(core::days_between(*date, line.date)) > kDateWindowDays) continue;
        if (seen.insert({line.transaction_id, line.relation_id}).second) candidates.push_back(&line);
      }
    }
    if (candidates.size() == 1) {
      MatchResult r;
      r.reasons.push_back({"match.reason.amount_and_date", std::nullopt});
      r.matched_invoice_id = std::to_string(candidates.front()->transaction_id);
      r.matched_relation_id = candidates.front()->relation_id;
      r.confidence = "medium";
      return r;
    }
    if (candidates.size() > 1) {
      MatchResult r;
      r.reasons.push_back({"match.reason.multiple_amount_candidates", std::to_string(candidates.size())});
      r.confidence = "low";
      return r;
    }
  }
  return no_match_result();
}

}  // namespace

std::optional<std::int64_t> read_booking_id(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read with the sign so that the most negative value still fits.
  const std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

std::vector<MatchResult> match_payments(storage::Pool& pool, const std::string& company_id,
                                        const std::vector<PaymentFacts>& payments) {
  std::set<std::int64_t> booking_ids;
  std::set<std::string> relation_ids;
  std::set<std::string> tokens;
  std::optional<core::Date> first, last;
  for (const auto& p : payments) {
    if (auto text = metadata_text(p.metadata, "invoice_id")) {
      if (auto id = read_booking_id(*text)) booking_ids.insert(*id);
    }
    if (auto relation = metadata_text(p.metadata, "relation_id")) relation_ids.insert(*relation);
    if (auto token = extract_invoice_number(p.description)) tokens.insert(*token);
    if (auto date = date_of(p.match_date)) {
      if (!first || *date < *first) first = *date;
      if (!last || *date > *last) last = *date;
    }
  }
  Ledger ledger;
  best_effort_read([&] {
    auto conn = pool.acquire();
    read_relations(conn, company_id, relation_ids, ledger);
    read_invoice_numbers(conn, company_id, tokens, ledger);
    for (const auto& [token, line] : ledger.invoice_numbers) booking_ids.insert(line.transaction_id);
    read_bookings(conn, company_id, booking_ids, ledger);
    if (first) read_debit_lines(conn, company_id, *first, *last, ledger);
  });
  std::vector<MatchResult> out;
  out.reserve(payments.size());
  for (const auto& p : payments) out.push_back(ladder(p, ledger));
  return out;
}

MatchResult match_payment(storage::Pool& pool, const std::string& company_id, const PaymentFacts& payment) {
  return match_payments(pool, company_id, {payment}).front();
}

SuggestedBooking build_payment_booking(const PaymentFacts& p, const MatchResult& match,
                                       const PaymentBookingAccounts& accounts) {
  SuggestedBooking b;
  b.date = booking_date_of(p.booking_date);
  b.description = "Mollie " + p.id + " \u2014 " + p.description;
  if (!accounts.bank_mollie_account_id) {
    b.issues = {"integrations.draft.issue.bank_mollie_missing"};
    return b;
  }
  const core::Decimal zero;
  const core::Decimal net = p.settlement_amount.value_or(p.amount);
  core::Decimal fee = p.amount - net;
  if (fee.is_negative()) fee = zero;
  const bool fee_line = accounts.fee_pattern == FeePattern::InBooking && fee.is_positive();
  b.lines.push_back({*accounts.bank_mollie_account_id, fee_line ? net : p.amount, zero, "Mollie payment " + p.id,
                     match.matched_relation_id, std::nullopt});
  if (fee_line) {
    b.lines.push_back(
        {accounts.fee_account_id.value_or("4310"), fee, zero, "Mollie-fee " + p.id, std::nullopt, std::nullopt});
  }
  if (match.matched_invoice_id) {
    b.lines.push_back({"1300", zero, p.amount, "Incasso factuur via Mollie " + p.id, match.matched_relation_id,
                       match.matched_invoice_id});
  } else if (accounts.default_revenue_account_id) {
    b.lines.push_back({*accounts.default_revenue_account_id, zero, p.amount,
                       "Mollie payment " + p.id + " (geen factuur-match)", match.matched_relation_id, std::nullopt});
  } else {
    b.issues = {"integrations.draft.issue.revenue_missing"};
  }
  return b;
}


namespace {

// The booking records as stored. An absent enumeration takes its default (a
// null is no variant and fails the read); in the array form only the
// trailing mode may be left off.
struct MollieBookingConfig {
  std::optional<std::string> bank_mollie_account_id;
  std::optional<std::string> fee_account_id;
  FeePattern fee_pattern = FeePattern::InBooking;
  std::optional<std::string> default_revenue_account_id;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  static constexpr std::string_view record_name = "MollieBookingConfig";
  static constexpr auto record_fields() {
    using C = MollieBookingConfig;
    return std::make_tuple(rec::field("bank_mollie_account_id", &C::bank_mollie_account_id),
                           rec::field("fee_account_id", &C::fee_account_id),
                           rec::field("fee_pattern", &C::fee_pattern, rec::defaults_to(FeePattern::InBooking)),
                           rec::field("default_revenue_account_id", &C::default_revenue_account_id),
                           rec::field("auto_confirm_mode", &C::auto_confirm_mode,
                                      rec::defaults_to(AutoConfirmMode::Never)));
  }
};

// `default_revenue` is read with the rest and not used.
struct StripeBookingConfig {
  std::optional<std::string> bank_stripe_account_id;
  std::optional<std::string> fee_account_id;
  std::optional<std::string> default_revenue_account_id;
  FeePattern fee_pattern = FeePattern::InBooking;
  std::optional<std::string> default_revenue;
  AutoConfirmMode auto_confirm_mode = AutoConfirmMode::Never;

  static constexpr std::string_view record_name = "StripeBookingConfig";
  static constexpr auto record_fields() {
    using C = StripeBookingConfig;
    return std::make_tuple(rec::field("bank_stripe_account_id", &C::bank_stripe_account_id),
                           rec::field("fee_account_id", &C::fee_account_id),
                           rec::field("default_revenue_account_id", &C::default_revenue_account_id),
                           rec::field("fee_pattern", &C::fee_pattern, rec::defaults_to(FeePattern::InBooking)),
                           rec::field("default_revenue", &C::default_revenue),
                           rec::field("auto_confirm_mode", &C::auto_confirm_mode,
                                      rec::defaults_to(AutoConfirmMode::Never)));
  }
};

}  // namespace

PaymentBookingAccounts read_mollie_booking_config(const Json& config) {
  const auto c = read_config_record<MollieBookingConfig>(config);
  if (!c) return {};
  return {c->bank_mollie_account_id, c->fee_account_id, c->fee_pattern, c->default_revenue_account_id,
          c->auto_confirm_mode};
}

PaymentBookingAccounts read_stripe_booking_config(const Json& config) {
  const auto c = read_config_record<StripeBookingConfig>(config);
  if (!c) return {};
  return {c->bank_stripe_account_id, c->fee_account_id, c->fee_pattern, c->default_revenue_account_id,
          c->auto_confirm_mode};
}

bool mollie_booking_config_fits(const Json& config) {
  return read_config_record<MollieBookingConfig>(config).has_value();
}
bool stripe_booking_config_fits(const Json& config) {
  return read_config_record<StripeBookingConfig>(config).has_value();
}

}  // namespace morvinta::integrations
