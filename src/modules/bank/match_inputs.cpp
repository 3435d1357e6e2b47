/*
 * Gathers from the database what matching bank lines against a company's books needs: relations,
 * booking templates, enabled rules, ledger accounts and open invoices, all packed into one
 * MatchContext. Open invoices are either read in full when the context is built, or relation by
 * relation through OpenItemLoader as lines turn out to belong to a relation. In the second case
 * the loader also lowers the open amounts by what unbooked staged lines already claim. When a
 * staged line is uploaded again, its claim is dropped, and given back if it had been taken off.
 */
#include "modules/bank/match_inputs.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "books/open_items.hpp"
#include "books/year_opening.hpp"
#include "core/text.hpp"
#include "http/records/rows.hpp"
#include "modules/bank/staging.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::bank {

namespace {

// NULL becomes nullopt, while an empty string stays a present, empty value.
std::optional<std::string> optional_column(SQLite::Statement& q, const char* name) {
  const auto col = q.getColumn(name);
  if (col.isNull()) return std::nullopt;
  return col.getString();
}

// The left join yields one row per account number, and a single row with a NULL number for a
// relation without one. Rows of A with X, A with Y and B with NULL become A holding X and Y, and B
// holding none.
std::vector<RelationCandidate> load_relations(storage::Lease& conn, std::string_view company_id) {
  storage::CachedQuery q(conn,
                         "SELECT r.id, r.name, b.account_nr FROM relations r LEFT JOIN relation_bank_accounts b "
                         "ON b.company_id = r.company_id AND b.relation_id = r.id WHERE r.company_id = ?1 "
                         "ORDER BY r.id, b.rowid");
  q->bind(1, std::string(company_id));
  std::vector<RelationCandidate> out;
  while (q->executeStep()) {
    std::string id = q->getColumn(0).getString();
    // Comparing with the last entry alone is enough because the query orders by relation id, which
    // keeps the rows of one relation together.
    if (out.empty() || out.back().id != id) out.push_back({std::move(id), q->getColumn(1).getString(), {}});
    if (!q->getColumn(2).isNull()) out.back().account_numbers.push_back(q->getColumn(2).getString());
  }
  return out;
}

std::vector<TemplateHint> load_template_hints(storage::Lease& conn, std::string_view company_id) {
  storage::CachedQuery q(conn,
                         "SELECT match_iban, match_name_contains, lines, relation_id FROM booking_templates "
                         "WHERE company_id = ?1 AND (match_iban IS NOT NULL OR match_name_contains IS NOT NULL) "
                         "ORDER BY rowid");
  q->bind(1, std::string(company_id));
  std::vector<TemplateHint> out;
  while (q->executeStep()) {
    // Parsing runs with exceptions off, so malformed JSON gives a value that is not an array, and
    // the template is skipped instead of ending the load.
    const auto lines = nlohmann::json::parse(q->getColumn(2).getString(), nullptr, false);
    if (!lines.is_array() || lines.empty() || !lines.front().is_object()) continue;
    // Only the first booking line supplies the account of the hint; further lines are not looked
    // at.
    const auto account = lines.front().find("account_id");
    if (account == lines.front().end() || !account->is_string()) continue;
    out.push_back({account->get<std::string>(), optional_column(*q, "match_iban"),
                   optional_column(*q, "match_name_contains"), optional_column(*q, "relation_id")});
  }
  return out;
}

}  // namespace

// Without book years `last` stays empty, which load_open_items takes as nothing being open.
OpenItemYears open_item_years(storage::Lease& conn, const std::string& company) {
  OpenItemYears out;
  if (const auto years = books::book_years(conn, company)) {
    out.last = years->last;
  }
  return out;
}

namespace {

// The open invoices of the company, or of one relation, as the books' last
// year holds them (books/open_items.hpp), each open by at least a cent, into
// `out` (emptied first; its room kept, for the next relation's). `years_read`:
// the years those are, when looked up already.
void load_open_items(storage::Lease& conn, std::string_view company_id, std::vector<OpenItem>& out,
                     const std::optional<std::string>& relation = std::nullopt,
                     OpenItemYears* years_read = nullptr) {
  out.clear();
  const std::string company(company_id);
  OpenItemYears found;
  // `found` lives at function level because `years_read`, and through it `asked.moment`, points
  // into it until the read is done.
  if (!years_read) {
    found = open_item_years(conn, company);
    years_read = &found;
  }
  if (!years_read->last) return;
  books::OpenItemsAsked asked;
  asked.account_patterns = {"13%", "16%"};
  asked.fiscal_year = *years_read->last;
  // Points into the OpenItemYears in use, so calls that pass the same one also share its moment.
  asked.moment = &years_read->moment;
  asked.by_invoice = true;
  // This and the next setting matter to the callback below, which dereferences the relation and
  // the invoice reference without checking them.
  asked.need_relation = true;
  asked.need_invoice = true;
  asked.with_relation_names = false;
  asked.relation_id = relation;
  const core::Decimal cent = core::Decimal::from_scaled(1, 2);
  books::read_open_items(conn, company, asked, [&](books::OpenItem& item) {
    // The amount loses its sign here and the side is kept as the last field of the OpenItem: debit
    // 0.00 and credit 121.00 give 121.00 and false. A difference of 0.005 is dropped, one of 0.01
    // is kept.
    const core::Decimal open = (item.debit - item.credit).abs();
    if (open < cent) return;
    out.push_back({std::move(*item.relation_id), std::move(*item.invoice_ref), open, std::move(item.account_id),
                   item.debit > item.credit});
  });
}

// Rules come in ascending priority number, and those with equal numbers in rowid order. Disabled
// rules are not loaded.
std::vector<BankMatchRule> load_rules(storage::Lease& conn, std::string_view company_id) {
  storage::CachedQuery q(conn,
                         "SELECT id, name, priority, counterparty_iban_pattern, counterparty_name_pattern, "
                         "description_pattern, amount_min, amount_max, direction, target_account_id, "
                         "target_relation_id, confidence_override, match_mode FROM bank_match_rules "
                         "WHERE company_id = ?1 AND enabled = 1 ORDER BY priority, rowid");
  q->bind(1, std::string(company_id));
  std::vector<BankMatchRule> out;
  while (q->executeStep()) out.push_back(map_bank_match_rule_for_matching(*q));
  return out;
}

}  // namespace

BankMatchRule map_bank_match_rule_for_matching(SQLite::Statement& q) {
  // A value that cannot be read takes the column's default; only the id,
  // the name and the target account end the upload when unreadable.
  const http::records::Row row(q);
  const auto or_absent = [&](const char* column) -> std::optional<std::string> {
    try {
      return row.optional_text(column);
    } catch (const core::ApiError&) {
      return std::nullopt;
    }
  };
  const auto text_or = [&](const char* column, const char* fallback) {
    try {
      return row.text(column);
    } catch (const core::ApiError&) {
      return std::string(fallback);
    }
  };
  // Text that does not parse as a decimal ends up like NULL: the rule has no bound on that side.
  const auto decimal_of = [](const std::optional<std::string>& text) -> std::optional<core::Decimal> {
    if (!text) return std::nullopt;
    return core::Decimal::try_parse(*text);
  };
  BankMatchRule r;
  const auto amount_min = or_absent("amount_min");
  const auto amount_max = or_absent("amount_max");
  const std::string confidence = text_or("confidence_override", "0.95");
  r.id = row.text("id");
  r.name = row.text("name");
  try {
    r.priority = row.integer("priority");
  } catch (const core::ApiError&) {
    r.priority = 100;
  }
  r.counterparty_iban_pattern = or_absent("counterparty_iban_pattern");
  r.counterparty_name_pattern = or_absent("counterparty_name_pattern");
  r.description_pattern = or_absent("description_pattern");
  r.amount_min = decimal_of(amount_min);
  r.amount_max = decimal_of(amount_max);
  r.direction = text_or("direction", "any");
  r.target_account_id = row.text("target_account_id");
  r.target_relation_id = or_absent("target_relation_id");
  try {
    std::size_t used = 0;
    // std::stof stops at the first character it cannot use, so the count of characters read must
    // equal the whole length. "0.8" is taken, while "0.8x" reads 3 of 4 characters and falls back
    // to 0.95. Text with no number, or one out of range, throws and gets the same default.
    const float value = std::stof(confidence, &used);
    r.confidence_override = used == confidence.size() ? value : 0.95f;
  } catch (const std::exception&) {
    r.confidence_override = 0.95f;
  }
  r.match_mode = text_or("match_mode", "like");
  return r;
}

MatchContext load_match_context(storage::Lease& conn, std::string_view company_id, std::string debit_fallback,
                                std::string credit_fallback, OpenItemLoading loading) {
  std::vector<RelationCandidate> relations = load_relations(conn, company_id);
  std::vector<TemplateHint> templates = load_template_hints(conn, company_id);
  std::vector<OpenItem> open_items;
  // For PerRelation the list stays empty, and the context is told below to expect the items later,
  // from OpenItemLoader.
  if (loading == OpenItemLoading::All) load_open_items(conn, company_id, open_items);
  std::vector<BankMatchRule> rules = load_rules(conn, company_id);
  MatchContext context(std::move(rules), std::move(relations), std::move(templates), std::move(open_items),
                       std::move(debit_fallback), std::move(credit_fallback));
  if (loading == OpenItemLoading::PerRelation) context.expect_open_items_per_relation();
  std::unordered_set<std::string> chart;
  storage::CachedQuery accounts(conn, "SELECT id FROM ledger_accounts WHERE company_id = ?1");
  accounts->bind(1, std::string(company_id));
  while (accounts->executeStep()) chart.insert(accounts->getColumn(0).getString());
  context.limit_to_chart(std::move(chart));
  return context;
}

OpenItemLoader::OpenItemLoader(storage::Lease& conn, std::string company_id)
    : conn_(conn), company_id_(std::move(company_id)) {}

// Returns at once for a line without a relation, or when the context already has that relation's
// items. That check also keeps staged amounts from being taken off a second time for the same
// relation.
void OpenItemLoader::load_for(const BankEntry& line, MatchContext& context) {
  if (!line.matched_relation_id || context.has_open_items_of(*line.matched_relation_id)) return;
  const std::string& relation = *line.matched_relation_id;
  // The years are looked up at the first relation and reused for the later ones.
  if (!years_) years_ = open_item_years(conn_, company_id_);
  load_open_items(conn_, company_id_, items_, relation, &*years_);
  // The items must be in the context before the staged amounts can be taken off them. `items_` is
  // passed without a move, as its room serves the next relation.
  context.add_open_items(relation, items_);
  load_staged();
  if (const auto of = staged_of_relation_.find(relation); of != staged_of_relation_.end()) {
    for (const auto& identity : of->second) {
      const auto staged = staged_.find(identity);
      if (staged == staged_.end()) continue;  // uploaded again
      auto& s = staged->second;
      s.take_off(context, false);
      // Remembered so that uploaded() gives back only what was really taken off.
      s.taken_off = true;
    }
  }
}

// Reads the unbooked staged lines that name a relation, an account and either an invoice or
// splits, once per loader. They are indexed by identity, for uploaded(), and by relation, for
// load_for().
void OpenItemLoader::load_staged() {
  if (staged_loaded_) return;
  staged_loaded_ = true;
  storage::CachedQuery q(conn_,
                         "SELECT dedup_hash, suggested_relation_id, suggested_account_id, suggested_invoice_ref, amount, "
                         "suggested_splits FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' "
                         "AND suggested_relation_id IS NOT NULL AND suggested_account_id IS NOT NULL "
                         "AND (suggested_invoice_ref > '' OR suggested_splits IS NOT NULL)");
  q->bind(1, company_id_);
  while (q->executeStep()) {
    StagedSettlement settlement;
    if (!q->getColumn(5).isNull()) {
      settlement.invoices = splits_from_text(q->getColumn(5).getText());
    } else {
      // Without splits the whole line counts towards its one invoice, as a positive amount:
      // "-121.00" claims 121.00. An unreadable amount leaves no invoices, and the line is skipped
      // below.
      const auto amount = core::Decimal::try_parse(core::trim_ascii(q->getColumn(4).getText()));
      if (amount) settlement.invoices.push_back({q->getColumn(3).getString(), amount->abs()});
    }
    if (settlement.invoices.empty()) continue;
    std::string identity = q->getColumn(0).getString();
    settlement.relation = q->getColumn(1).getString();
    settlement.account = q->getColumn(2).getString();
    // Identity and relation are used here before the next statement moves both away.
    staged_of_relation_[settlement.relation].push_back(identity);
    staged_.emplace(std::move(identity), std::move(settlement));
  }
}

// Giving back is the same call with the sign turned: 121.00 taken off and then -121.00 cancel out.
void OpenItemLoader::StagedSettlement::take_off(MatchContext& context, bool give_back) const {
  for (const auto& invoice : invoices) {
    context.take_off(relation, account, invoice.invoice_ref, give_back ? -invoice.amount : invoice.amount);
  }
}

// A line uploaded again must not compete with its own earlier claim. If an invoice of 121.00 was
// lowered to 0.00 by the staged line, this brings it back to 121.00 for the new match.
void OpenItemLoader::uploaded(const std::string& identity, MatchContext& context) {
  // Nothing is taken off before the first relation's items are loaded (the
  // staged lines are read then, not for an upload that pays no relation).
  if (!staged_loaded_) return;
  const auto staged = staged_.find(identity);
  if (staged == staged_.end()) return;
  const auto& s = staged->second;
  if (s.taken_off) s.take_off(context, true);
  // Once erased, the identity is passed over when its relation is loaded later, and a repeat of it
  // in the upload gives nothing back twice. Its entry in `staged_of_relation_` remains, which is
  // why load_for() has to look it up.
  staged_.erase(staged);
}

}  // namespace morvinta::bank
