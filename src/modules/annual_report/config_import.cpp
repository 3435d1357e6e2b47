// Reads a configuration document into one company, in one write
// transaction. Sections and stakeholders are found by their visible names
// or created, and the document's references follow them; every element
// passes the checks of the route that creates such a row, and the first
// refusal, named by its array and index, leaves the company as it was.
#include <limits>
#include <unordered_map>

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include "core/api_error.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/annual_report/amounts.hpp"
#include "modules/annual_report/fixed_assets.hpp"
#include "modules/annual_report/frame.hpp"
#include "modules/annual_report/handlers.hpp"
#include "modules/annual_report/records.hpp"
#include "modules/annual_report/sections.hpp"
#include "modules/annual_report/stakeholders.hpp"
#include "modules/annual_report/texts.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::annual_report {

namespace {

using core::ApiError;

// One element of a document array: a key that is absent, null or of
// another JSON type reads as absent.
class Element {
 public:
  // Keeps a pointer into the document, so the element must not outlive it. A value that is no
  // object, such as a bare 5 in "texts", leaves the pointer null and every key then reads as
  // absent.
  explicit Element(const Json& value) : object_(value.is_object() ? &value : nullptr) {}

  // Nothing is converted: share_pct has to arrive as the string "50", since the number 50 reads as
  // absent and gives the caller's default.
  std::optional<std::string> text(const char* key) const {
    const Json* v = find(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }
  std::string text_or(const char* key, std::string fallback) const { return text(key).value_or(std::move(fallback)); }
  std::optional<std::int64_t> integer(const char* key) const {
    const Json* v = find(key);
    if (v == nullptr) return std::nullopt;
    // nlohmann's is_number_integer is true for unsigned numbers too, so this branch must come
    // first. A value above the signed 64-bit maximum then reads as absent instead of wrapping
    // round to a negative number.
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
  }
  std::optional<bool> flag(const char* key) const {
    const Json* v = find(key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  }

 private:
  const Json* find(const char* key) const {
    if (object_ == nullptr) return nullptr;
    const auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
  }
  const Json* object_;
};

// Runs `each` over the elements of one array of the document; a refusal
// names the element ("fixed_assets[2]: Invalid date: ...").
template <class Each>
void for_each_element(const Json& data, const char* array, Each&& each) {
  // A document that is no object, or an array that is absent or of another type, is passed over in
  // silence, so a document may carry only some of the arrays.
  if (!data.is_object()) return;
  const auto it = data.find(array);
  if (it == data.end() || !it->is_array()) return;
  for (std::size_t i = 0; i < it->size(); ++i) {
    try {
      each(Element((*it)[i]));
    } catch (const ApiError& e) {
      // Only validation errors get the array and index in front. Other kinds, such as the
      // not-found error of own_stakeholder, pass through unchanged and keep their kind.
      if (e.kind() != core::ApiErrorKind::Validation) throw;
      throw ApiError::validation(fmt::format("{}[{}]: {}", array, i, e.text()));
    }
  }
}

void require_not_blank(const std::string& text, const char* message) {
  // Trimming serves the test alone; callers go on with the untrimmed text.
  if (core::trim_unicode(text).empty()) throw ApiError::validation(message);
}

// The comparison is exact, case included: "Global" is refused as a scope with "Invalid scope
// 'Global' (must be one of: global, company)".
void require_one_of(const std::string& value, std::initializer_list<std::string_view> allowed, const char* field) {
  for (const auto a : allowed) {
    if (a == value) return;
  }
  std::string list;
  for (const auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  throw ApiError::validation(fmt::format("Invalid {} '{}' (must be one of: {})", field, value, list));
}

// The profit-share routes' refusal of an amount that does not read.
void require_share_amount(const std::string& text, const char* field) {
  if (!core::Decimal::try_parse(text)) throw ApiError::validation(fmt::format("{} '{}' is geen geldig getal", field, text));
}

// The statement must take exactly these three texts as ?1 to ?3 and return an integer in its first
// column; the first row wins.
std::optional<std::int64_t> first_id(storage::Lease& conn, const std::string& sql, const std::string& a,
                                     const std::string& b, const std::string& c) {
  storage::CachedQuery q(conn, sql);
  q->bind(1, a);
  q->bind(2, b);
  q->bind(3, c);
  if (!q->executeStep()) return std::nullopt;
  return q->getColumn(0).getInt64();
}

void exec_for_company(storage::Lease& conn, const char* sql, const std::string& company) {
  storage::CachedQuery q(conn, sql);
  q->bind(1, company);
  q->exec();
}

// Writes the elements one at a time over a lease and inside a transaction that belong to the
// caller. section() and stakeholder() record which row each document id became, and mapping() and
// profit_share() read those records, so the first two must have seen their whole arrays before the
// others start.
class Importer {
 public:
  Importer(storage::Lease& conn, std::string company, bool global_rules)
      : conn_(conn), company_(std::move(company)), global_rules_(global_rules) {}

  // Rows that refer to others go first: mappings before sections, profit shares before
  // stakeholders. Global rules are kept, also when the importer is allowed to write them, because
  // other companies use them.
  void replace_all() {
    for (const char* sql : {"DELETE FROM annual_report_section_accounts WHERE company_id = ?1",
                            "DELETE FROM annual_report_sections WHERE company_id = ?1",
                            "DELETE FROM annual_report_texts WHERE company_id = ?1",
                            "DELETE FROM partner_profit_shares WHERE company_id = ?1",
                            "DELETE FROM stakeholders WHERE company_id = ?1",
                            "DELETE FROM fixed_assets WHERE company_id = ?1",
                            "DELETE FROM account_suggestion_rules WHERE scope = 'company' AND company_id = ?1",
                            "DELETE FROM account_exclusion_rules WHERE scope = 'company' AND company_id = ?1"}) {
      exec_for_company(conn_, sql, company_);
    }
  }

  // A section with the same parent and label is reused as it stands: the document's sort order,
  // flags and formula apply only to a newly created one. Two elements with the same names
  // therefore end on one row.
  void section(const Element& e) {
    const std::string parent = e.text_or("parent", "");
    const std::string label = e.text_or("label", "");
    // Called for its check of the parent text; the result is not used.
    parse_section_kind(parent);
    require_not_blank(label, "error.annual_report.label_required");
    std::int64_t id = 0;
    if (const auto found = find_section(parent, label)) {
      id = *found;
    } else {
      id = insert_section(conn_, company_,
                          NewSection{parent, e.integer("sort_order").value_or(0), label,
                                     e.flag("show_detail").value_or(true), e.flag("calculated").value_or(false),
                                     e.text("calculated_formula")});
    }
    // Links the document's number to the row here: if local_id 7 became row 31, a mapping with
    // section_local_id 7 is written to section 31.
    sections_[e.integer("local_id").value_or(0)] = id;
  }

  void mapping(const Element& e) {
    std::optional<std::int64_t> section;
    // The document's own number comes first. Failing that, parent and label are looked up in the
    // company, which also reaches sections that the document does not list.
    if (const auto local = e.integer("section_local_id"); local && sections_.count(*local) != 0) {
      section = sections_.at(*local);
    } else {
      const auto parent = e.text("section_parent");
      const auto label = e.text("section_label");
      if (parent && label) section = find_section(*parent, *label);
    }
    const std::string account = e.text_or("account_id", "");
    // A mapping without a known section or without an account is skipped, not refused. An account
    // of blanks only is not empty, so it gets past this line and is refused by the next one.
    if (!section || *section == 0 || account.empty()) return;
    require_not_blank(account, "account_id is required");
    // One section per account, as the mapping routes keep it.
    {
      // An account that stood in section 4 and now goes to 9 loses its row in 4. A row already in
      // 9 is spared by the <> test and updated by the statement below.
      storage::CachedQuery q(conn_,
                             "DELETE FROM annual_report_section_accounts WHERE company_id = ?1 AND account_id = ?2 "
                             "AND section_id <> ?3");
      q->bind(1, company_);
      q->bind(2, account);
      q->bind(3, *section);
      q->exec();
    }
    // On an existing row the document wins: an absent sub_label clears the stored one, and an
    // absent sort_order sets it to 0.
    storage::CachedQuery insert(conn_,
                                "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, "
                                "sub_label, sort_order) VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(section_id, "
                                "account_id) DO UPDATE SET sub_label = excluded.sub_label, sort_order = "
                                "excluded.sort_order");
    insert->bind(1, *section);
    insert->bind(2, company_);
    insert->bind(3, account);
    storage::bind_optional(*insert, 4, e.text("sub_label"));
    insert->bind(5, e.integer("sort_order").value_or(0));
    insert->exec();
  }

  // An empty or absent key skips the element, while a key of blanks refuses the import. An absent
  // value is written as an empty text.
  void text(const Element& e) {
    const std::string key = e.text_or("key", "");
    if (key.empty()) return;
    require_not_blank(key, "key is required");
    upsert_text(conn_, company_, key, e.text_or("value", ""));
  }

  // The checks run before the search by name, so a bad role or decimal refuses the import even
  // when the stakeholder already exists and nothing of the element would be stored.
  void stakeholder(const Element& e) {
    const std::string doc_id = e.text_or("id", "");
    if (doc_id.empty()) return;
    const std::string name = e.text_or("name", "");
    require_not_blank(name, "error.annual_report.name_required");
    const std::string role = e.text_or("role", "partner");
    validate_stakeholder_role(role);
    const std::string share = e.text_or("share_pct", "100.00");
    parse_decimal_text(share, "share_pct");
    const std::string interest = e.text_or("interest_rate_pct", "0");
    parse_decimal_text(interest, "interest_rate_pct");
    {
      // A stakeholder of the same name is taken over unchanged, and only the link from the
      // document's id is kept. The order by id makes the choice repeatable when the company has
      // the name twice.
      storage::CachedQuery q(conn_, "SELECT id FROM stakeholders WHERE company_id = ?1 AND name = ?2 ORDER BY id LIMIT 1");
      q->bind(1, company_);
      q->bind(2, name);
      if (q->executeStep()) {
        stakeholders_[doc_id] = q->getColumn(0).getString();
        return;
      }
    }
    const std::string id = core::random_uuid_v4();
    storage::CachedQuery q(conn_,
                           "INSERT INTO stakeholders (id, company_id, name, role, share_pct, capital_account_id, "
                           "current_account_id, interest_rate_pct, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                           "?8, ?9)");
    q->bind(1, id);
    q->bind(2, company_);
    q->bind(3, name);
    q->bind(4, role);
    q->bind(5, share);
    storage::bind_optional(*q, 6, e.text("capital_account_id"));
    storage::bind_optional(*q, 7, e.text("current_account_id"));
    q->bind(8, interest);
    q->bind(9, e.integer("sort_order").value_or(0));
    q->exec();
    // Recorded after the insert, so that later profit shares carrying the document's id reach the
    // new row.
    stakeholders_[doc_id] = id;
  }

  void profit_share(const Element& e) {
    const std::string doc_id = e.text_or("stakeholder_id", "");
    const auto year = static_cast<std::int32_t>(e.integer("fiscal_year").value_or(0));
    // An absent or non-integer year reads as 0 and skips the element; a year that is present must
    // pass check_year.
    if (doc_id.empty() || year == 0) return;
    check_year(year);
    const std::string share = e.text_or("share_pct", "0");
    require_share_amount(share, "share_pct");
    const std::string interest = e.text_or("fixed_interest_amount", "0");
    require_share_amount(interest, "fixed_interest_amount");
    const std::string stakeholder = own_stakeholder(doc_id);
    // Unlike the stakeholder itself, an existing share for the same stakeholder and year is
    // overwritten, and absent notes clear the stored ones.
    storage::CachedQuery q(conn_,
                           "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, "
                           "fixed_interest_amount, notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                           "datetime('now')) ON CONFLICT(company_id, stakeholder_id, fiscal_year) DO UPDATE SET "
                           "share_pct = excluded.share_pct, fixed_interest_amount = excluded.fixed_interest_amount, "
                           "notes = excluded.notes, updated_at = datetime('now')");
    q->bind(1, company_);
    q->bind(2, stakeholder);
    q->bind(3, year);
    q->bind(4, share);
    q->bind(5, interest);
    storage::bind_optional(*q, 6, e.text("notes"));
    q->exec();
  }

  void fixed_asset(const Element& e) {
    // Not const: the id is replaced further down when another company already holds it.
    std::string id = e.text_or("id", "");
    if (id.empty()) return;
    const std::string description = e.text_or("description", "");
    require_not_blank(description, "description is required");
    const core::Date purchase = parse_date_text(e.text_or("purchase_date", ""));
    const std::string price = e.text_or("purchase_price", "0");
    parse_decimal_text(price, "purchase_price");
    const std::string method = e.text_or("depreciation_method", "linear");
    validate_depreciation_method(method);
    const std::int64_t years = e.integer("depreciation_years").value_or(5);
    validate_depreciation_years(years);
    const std::string residual = e.text_or("residual_value", "0");
    parse_decimal_text(residual, "residual_value");
    const auto disposed = e.text("disposed_date");
    // Only the check matters here; the text itself is stored. The purchase date, by contrast, is
    // written from the parsed date.
    if (disposed) parse_date_text(*disposed);
    std::optional<std::string> holder;
    {
      // Searched without a company filter on purpose: the two tests below need to know which
      // company holds the id, not merely whether this one does.
      storage::CachedQuery q(conn_, "SELECT company_id FROM fixed_assets WHERE id = ?1");
      q->bind(1, id);
      if (q->executeStep()) holder = q->getColumn(0).getString();
    }
    // Already in this company's register: it stays as it is. An id that
    // another company holds is that company's asset: this company's copy has
    // an id of its own, and an earlier import's copy (same description,
    // purchase date and price) is found again rather than doubled.
    if (holder == company_) return;
    if (holder) {
      // Compares the same texts that the insert below stores, the date as printed by to_string and
      // the price as sent, so a second import of the same document meets the copy made by the
      // first.
      storage::CachedQuery q(conn_,
                             "SELECT 1 FROM fixed_assets WHERE company_id = ?1 AND description = ?2 AND "
                             "purchase_date = ?3 AND purchase_price = ?4");
      q->bind(1, company_);
      q->bind(2, description);
      q->bind(3, purchase.to_string());
      q->bind(4, price);
      if (q->executeStep()) return;
      id = core::random_uuid_v4();
    }
    storage::CachedQuery q(conn_,
                           "INSERT INTO fixed_assets (id, company_id, description, category, purchase_date, "
                           "purchase_price, depreciation_method, depreciation_years, asset_account_id, "
                           "accumulated_depreciation_account_id, expense_account_id, disposed_date, residual_value, "
                           "notes) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)");
    q->bind(1, id);
    q->bind(2, company_);
    q->bind(3, description);
    storage::bind_optional(*q, 4, e.text("category"));
    q->bind(5, purchase.to_string());
    q->bind(6, price);
    q->bind(7, method);
    q->bind(8, years);
    storage::bind_optional(*q, 9, e.text("asset_account_id"));
    storage::bind_optional(*q, 10, e.text("accumulated_depreciation_account_id"));
    storage::bind_optional(*q, 11, e.text("expense_account_id"));
    storage::bind_optional(*q, 12, disposed);
    q->bind(13, residual);
    storage::bind_optional(*q, 14, e.text("notes"));
    q->exec();
  }

  void suggestion_rule(const Element& e) {
    const std::string prefix = e.text_or("prefix", "");
    const std::string label = e.text_or("section_label", "");
    // A rule without a prefix or a label is skipped, whereas an unknown scope or account type
    // below refuses the whole import.
    if (prefix.empty() || label.empty()) return;
    const std::string scope = e.text_or("scope", "company");
    require_one_of(scope, {"global", "company"}, "scope");
    const std::string type = e.text_or("account_type", "any");
    require_one_of(type, {"Balance", "ProfitLoss", "any"}, "account_type");
    // The scope and type checks have already run, so a malformed global rule refuses the import
    // even for a user whose global rules are passed over. Without that right the count is not
    // queried at all. An equal global rule may well exist, since replace_all leaves them in place;
    // its priority and notes then stay as they are.
    if (scope == "global" && (!global_rules_ || count_rows("SELECT COUNT(*) FROM account_suggestion_rules WHERE "
                                                           "scope = 'global' AND prefix = ?1 AND account_type = ?2 "
                                                           "AND section_label = ?3",
                                                           {prefix, type, label}) > 0)) {
      return;
    }
    storage::CachedQuery q(conn_,
                           "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, "
                           "section_label, priority, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    q->bind(1, scope);
    // A global rule belongs to no company and is stored with a NULL company_id.
    storage::bind_optional(*q, 2, scope == "company" ? std::optional<std::string>(company_) : std::nullopt);
    q->bind(3, prefix);
    q->bind(4, type);
    q->bind(5, label);
    q->bind(6, e.integer("priority").value_or(0));
    storage::bind_optional(*q, 7, e.text("notes"));
    q->exec();
  }

  // Only the pattern is required. The other fields fall back to a company rule that matches by
  // prefix over "pl_all".
  void exclusion_rule(const Element& e) {
    const std::string pattern = e.text_or("pattern", "");
    if (pattern.empty()) return;
    const std::string scope = e.text_or("scope", "company");
    require_one_of(scope, {"global", "company"}, "scope");
    const std::string match_type = e.text_or("match_type", "prefix");
    require_one_of(match_type, {"prefix", "keyword"}, "match_type");
    const std::string target = e.text_or("target_scope", "pl_all");
    require_one_of(target, {"pl_all", "balance_all", "all"}, "target_scope");
    // Equality means match type and pattern alone: a global rule that differs only in target_scope
    // counts as present, and the stored one keeps its own target.
    if (scope == "global" &&
        (!global_rules_ || count_rows("SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global' AND "
                                      "match_type = ?1 AND pattern = ?2",
                                      {match_type, pattern}) > 0)) {
      return;
    }
    storage::CachedQuery q(conn_,
                           "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, "
                           "target_scope, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    q->bind(1, scope);
    storage::bind_optional(*q, 2, scope == "company" ? std::optional<std::string>(company_) : std::nullopt);
    q->bind(3, match_type);
    q->bind(4, pattern);
    q->bind(5, target);
    storage::bind_optional(*q, 6, e.text("notes"));
    q->exec();
  }

 private:
  std::optional<std::int64_t> find_section(const std::string& parent, const std::string& label) {
    // Parent and label must match the stored texts as sent; among doubles the lowest id is taken,
    // so repeated imports choose the same section.
    return first_id(conn_,
                    "SELECT id FROM annual_report_sections WHERE company_id = ?1 AND parent = ?2 AND label = ?3 "
                    "ORDER BY id LIMIT 1",
                    company_, parent, label);
  }

  // The target company's stakeholder a document id stands for: the one the
  // document's stakeholder became, else one the company already has.
  std::string own_stakeholder(const std::string& doc_id) {
    // If document id "a1" became "c9" here, "c9" is returned. The fallback lets a document carry
    // shares without its stakeholders, but the company filter keeps it from reaching a stakeholder
    // of another company.
    if (const auto it = stakeholders_.find(doc_id); it != stakeholders_.end()) return it->second;
    storage::CachedQuery q(conn_, "SELECT 1 FROM stakeholders WHERE id = ?1 AND company_id = ?2");
    q->bind(1, doc_id);
    q->bind(2, company_);
    if (!q->executeStep()) throw ApiError::not_found("Stakeholder", doc_id);
    return doc_id;
  }

  // The values are bound in list order to ?1, ?2 and so on. A COUNT returns one row even when
  // nothing matches, so the result of executeStep needs no test.
  std::int64_t count_rows(const std::string& sql, std::initializer_list<std::string> values) {
    storage::CachedQuery q(conn_, sql);
    int i = 1;
    for (const auto& v : values) q->bind(i++, v);
    q->executeStep();
    return q->getColumn(0).getInt64();
  }

  // A reference: the lease must outlive the importer.
  storage::Lease& conn_;
  std::string company_;
  bool global_rules_;
  // From the document's local_id to the section's row id in this company.
  std::unordered_map<std::int64_t, std::int64_t> sections_;
  // From the document's stakeholder id to the id used in this company, which differs unless the
  // two happen to be the same row.
  std::unordered_map<std::string, std::string> stakeholders_;
};

bool is_version_one_document(const Json& data) {
  if (!data.is_object()) return false;
  const auto it = data.find("version");
  // Only an integer counts: the string "1" and the float 1.0 are both turned away.
  return it != data.end() && it->is_number_integer() && it->get<std::int64_t>() == 1;
}

}  // namespace

Response import_annual_report_config(RequestContext& ctx) {
  const auto body = ctx.body<ConfigImportBody>();
  const Json& data = body.data;
  std::optional<std::string> requested = body.company_id;
  // The target is the body's company_id, else the document's source_company_id when that is a
  // string, else "default". Whichever it is goes through changing_company before a connection is
  // taken.
  if (!requested && data.is_object()) {
    if (const auto it = data.find("source_company_id"); it != data.end() && it->is_string()) {
      requested = it->get<std::string>();
    }
  }
  const std::string company = changing_company(ctx, requested.value_or("default"));
  // Any other mode takes the merging path, which deletes nothing beyond the old section of a
  // remapped account.
  const bool replace = body.mode == "replace";
  // Replacing wipes the company's configuration first: only a real document
  // may do that, never a null or an empty list sent by mistake.
  if (replace && !is_version_one_document(data)) {
    throw ApiError::validation("error.annual_report.invalid_document");
  }
  // Global rules reach every company's report: only the installation
  // administrator's imports write them; others pass them over.
  const auto user = http::acting_user(ctx);
  // The test of user comes before *user is read, as there may be no acting user. The answer is
  // settled before the import takes its own lease, because the check is handed the pool.
  const bool global_rules =
      ctx.app().single_user || (user && http::is_installation_admin(*ctx.app().pool, *user));
  storage::with_storage_errors([&] {
    auto lease = ctx.app().pool->acquire();
    // Opened before replace_all, so the deletions and the new rows stand or fall together: a
    // refusal thrown from any element skips the commit.
    storage::WriteTransaction tx(lease);
    Importer in(lease, company, global_rules);
    if (replace) in.replace_all();
    // Sections must precede section_accounts and stakeholders must precede profit_shares, because
    // the later array looks up the ids recorded by the earlier one. The remaining arrays use
    // neither record.
    for_each_element(data, "sections", [&](const Element& e) { in.section(e); });
    for_each_element(data, "section_accounts", [&](const Element& e) { in.mapping(e); });
    for_each_element(data, "texts", [&](const Element& e) { in.text(e); });
    for_each_element(data, "stakeholders", [&](const Element& e) { in.stakeholder(e); });
    for_each_element(data, "profit_shares", [&](const Element& e) { in.profit_share(e); });
    for_each_element(data, "fixed_assets", [&](const Element& e) { in.fixed_asset(e); });
    for_each_element(data, "suggestion_rules", [&](const Element& e) { in.suggestion_rule(e); });
    for_each_element(data, "exclusion_rules", [&](const Element& e) { in.exclusion_rule(e); });
    tx.commit();
  });
  return reply(Json{{"status", "imported"}, {"target_company_id", company}, {"mode", body.mode}});
}

}  // namespace morvinta::annual_report
