// The company's bank match rules: list, create, replace, delete, toggle.
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/bank/handlers.hpp"
#include "modules/bank/matcher.hpp"
#include "modules/bank/records.hpp"
#include "modules/bank/row_records.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::bank {
using namespace morvinta::http;

namespace {

using core::ApiError;
using Json = nlohmann::ordered_json;

// An empty text counts the same as an absent one, so a field sent as "" is neither checked nor
// taken as a condition.
bool given(const std::optional<std::string>& v) { return v && !v->empty(); }

// Stops at the first failure by throwing, so the caller learns one fault at a time. Create and
// update both call it before they take a connection, which keeps a rejected rule from opening a
// transaction.
void validate_bank_match_rule(const RulePayload& p) {
  if (core::trim_unicode(p.name).empty()) throw ApiError::validation("error.bank_rule.name_required");
  if (core::trim_unicode(p.target_account_id).empty()) throw ApiError::validation("error.bank_rule.account_required");
  // These are the three words rule_fits compares with. Any other text would fail every comparison
  // there, and the rule would be stored but fit no line.
  if (p.direction != "any" && p.direction != "credit" && p.direction != "debit") {
    throw ApiError::validation("error.bank_rule.invalid_direction");
  }
  // The matcher asks only whether the mode is "regex" and reads everything else as like, so a
  // misspelt mode let through here would silently run as a like pattern.
  if (p.match_mode != "like" && p.match_mode != "regex") throw ApiError::validation("error.bank_rule.invalid_match_mode");
  if (p.match_mode == "regex") {
    // regex_error compiles with the same options as the matcher. A pattern that does not compile
    // matches nothing there, so without this check the rule would be saved and stay silent. Like
    // patterns need no check, as every text is a valid one.
    for (const auto* pattern : {&p.counterparty_iban_pattern, &p.counterparty_name_pattern, &p.description_pattern}) {
      if (given(*pattern) && regex_error(**pattern)) throw ApiError::validation("error.bank_rule.invalid_regex");
    }
  }
  // Bounds and confidence are read as numbers when matching; a text that is
  // no plain decimal ("1.000,00") would silently bound nothing.
  for (const auto* bound : {&p.amount_min, &p.amount_max}) {
    if (given(*bound) && !core::Decimal::try_parse(**bound)) throw ApiError::validation("error.bank_rule.invalid_amount");
  }
  // Both ends are allowed: 0 and 1 pass, while 1.01 and -0.1 are refused.
  const auto confidence = core::Decimal::try_parse(p.confidence_override);
  if (!confidence || confidence->is_negative() || *confidence > core::Decimal(1)) {
    throw ApiError::validation("error.bank_rule.invalid_confidence");
  }
  // A direction other than "any" is condition enough, so a rule may book all money received on one
  // account. With no condition at all a rule would fit every line and, as the first fitting rule
  // wins, hide the ones after it.
  const bool condition = given(p.counterparty_iban_pattern) || given(p.counterparty_name_pattern) ||
                         given(p.description_pattern) || given(p.amount_min) || given(p.amount_max) ||
                         p.direction != "any";
  if (!condition) throw ApiError::validation("error.bank_rule.no_condition");
}

// Create and update name the company in the body or the query; either way
// it is the request's company, checked under the route's rule.
std::string rule_company(RequestContext& ctx, const RulePayload& p) {
  (void)ctx.query<CompanyQuery>();
  // Checks the company named in the payload first. What is returned is the request's own company,
  // and that is the value the statements bind, not the payload's text.
  ctx.require_resolved_company(p.company_id);
  return ctx.company();
}

// Empty texts are stored as NULL: they bound or match nothing.
void bind_given(SQLite::Statement& q, int index, const std::optional<std::string>& v) {
  if (given(v)) {
    q.bind(index, *v);
  } else {
    // bind without a value sets the parameter to NULL explicitly, so it does not depend on what a
    // reused statement had bound before; SQLite keeps bindings across a reset.
    q.bind(index);
  }
}

// ?3..?17: the payload after the company and the id.
void bind_payload(SQLite::Statement& q, const RulePayload& p) {
  // The insert and the update share this numbering, so a new column needs its number in both
  // statements as well as here. The name and the target account are trimmed because the validation
  // also judged them trimmed.
  q.bind(3, core::trim_unicode(p.name));
  q.bind(4, p.enabled ? 1 : 0);
  q.bind(5, p.priority);
  bind_given(q, 6, p.counterparty_iban_pattern);
  bind_given(q, 7, p.counterparty_name_pattern);
  bind_given(q, 8, p.description_pattern);
  bind_given(q, 9, p.amount_min);
  bind_given(q, 10, p.amount_max);
  q.bind(11, p.direction);
  q.bind(12, core::trim_unicode(p.target_account_id));
  bind_given(q, 13, p.target_relation_id);
  bind_given(q, 14, p.target_vat_code);
  q.bind(15, p.confidence_override);
  q.bind(16, p.match_mode);
  bind_given(q, 17, p.note);
}

// Runs a change of one rule of the company; NotFound "BankMatchRule" when it
// touched no row (no such rule, or one of another company).
std::string run(RequestContext& ctx, const std::string& sql, const std::string& company, const std::string& id) {
  // Expects ?1 to be the company and ?2 the id in the statement passed in. The count is carried
  // out of the lambda, so NotFound is thrown after the connection is given back and outside the
  // translation of storage errors.
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease, sql);
    q->bind(1, company);
    q->bind(2, id);
    const int result = q->exec();
    tx.commit();
    return result;
  });
  if (changed == 0) throw core::ApiError::not_found("BankMatchRule", id);
  return id;
}

}  // namespace

// Disabled rules are listed too. Rules of equal priority come in order of name, which keeps the
// list stable between calls.
Response list_bank_match_rules(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  auto items = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::CachedQuery q(lease,
                           "SELECT id, name, enabled, priority, counterparty_iban_pattern, counterparty_name_pattern, "
                           "description_pattern, amount_min, amount_max, direction, target_account_id, "
                           "target_relation_id, target_vat_code, confidence_override, match_mode, note, created_at, "
                           "updated_at FROM bank_match_rules WHERE company_id = ?1 ORDER BY priority, name");
    q->bind(1, company);
    // Rows are read while the statement and its connection are still held; the JSON is built after
    // both are released.
    return records::map_rows<BankMatchRuleRow>(*q);
  });
  return Response::json({{"items", records::to_json(items)}});
}

// The company is checked before the rule itself, so a request for a wrong company fails on that,
// whatever else the payload holds.
Response create_bank_match_rule(RequestContext& ctx) {
  const auto p = ctx.body<RulePayload>();
  const std::string company = rule_company(ctx, p);
  validate_bank_match_rule(p);
  // Without its four dashes the uuid leaves 32 hex digits, which makes an id of 38 characters with
  // the prefix.
  std::string uuid = core::random_uuid_v4();
  std::erase(uuid, '-');
  const std::string id = "brule_" + uuid;
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO bank_match_rules (company_id, id, name, enabled, priority, "
                           "counterparty_iban_pattern, counterparty_name_pattern, description_pattern, amount_min, "
                           "amount_max, direction, target_account_id, target_relation_id, target_vat_code, "
                           "confidence_override, match_mode, note) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    q->bind(1, company);
    q->bind(2, id);
    bind_payload(*q, p);
    q->exec();
    tx.commit();
  });
  return Response::json({{"id", id}, {"status", "created"}});
}

// Replaces the whole rule: an optional field missing from the payload becomes NULL instead of
// keeping its stored value. The id comes from the path, and created_at is left as it was.
Response update_bank_match_rule(RequestContext& ctx) {
  const auto p = ctx.body<RulePayload>();
  const std::string id = ctx.param("id");
  const std::string company = rule_company(ctx, p);
  validate_bank_match_rule(p);
  const int changed = storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "UPDATE bank_match_rules SET name = ?3, enabled = ?4, priority = ?5, "
                           "counterparty_iban_pattern = ?6, counterparty_name_pattern = ?7, description_pattern = ?8, "
                           "amount_min = ?9, amount_max = ?10, direction = ?11, target_account_id = ?12, "
                           "target_relation_id = ?13, target_vat_code = ?14, confidence_override = ?15, "
                           "match_mode = ?16, note = ?17, updated_at = datetime('now') "
                           "WHERE company_id = ?1 AND id = ?2");
    q->bind(1, company);
    q->bind(2, id);
    bind_payload(*q, p);
    auto result = q->exec();
    tx.commit();
    return result;
  });
  // SQLite counts rows the WHERE clause selected even when their values stay the same, so saving a
  // rule unchanged is not taken for a missing one.
  if (changed == 0) throw core::ApiError::not_found("BankMatchRule", id);
  return Response::json({{"id", id}, {"status", "updated"}});
}

// Deleting the same rule a second time touches no row and so ends in NotFound.
Response delete_bank_match_rule(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  const std::string id =
      run(ctx, "DELETE FROM bank_match_rules WHERE company_id = ?1 AND id = ?2", company, ctx.param("id"));
  return Response::json({{"id", id}, {"status", "deleted"}});
}

// The flip happens inside the UPDATE, with no read before it, so two toggles cannot both start
// from the same old value. It relies on enabled being 0 or 1, as bind_payload writes it. Sending
// the request twice restores the first state, and the reply does not tell which state was reached.
Response toggle_bank_match_rule(RequestContext& ctx) {
  ctx.query<CompanyQuery>();
  const std::string company = query_company(ctx);
  const std::string id = run(ctx,
                             "UPDATE bank_match_rules SET enabled = 1 - enabled, updated_at = datetime('now') "
                             "WHERE company_id = ?1 AND id = ?2",
                             company, ctx.param("id"));
  return Response::json({{"id", id}, {"status", "toggled"}});
}

}  // namespace morvinta::bank
