// Every write route stores its change together with its audit row or not at
// all. A trigger on the audit table cuts the row of one user's requests the
// way a kill between the change and the row would (it rolls back the whole
// transaction the row is written in): a change that committed before its
// row, or beside it, stays in the database and shows here.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/route_modules.hpp"
#include "support/chart_world.hpp"
#include "support/multipart_form.hpp"

using namespace morvinta;
using namespace morvinta::harness;
using Json = nlohmann::ordered_json;

namespace {

// One request of a write route. Target and body may name values kept from
// earlier answers as {name}.
struct Step {
  std::string method;
  // Goes into the set of routes already sent, so it must be spelled exactly as
  // audited_write_routes() builds it, parameters such as :id included. A different spelling would
  // have the route sent again in the second loop.
  std::string pattern;  // as the route table lists it
  std::string target;
  std::string body;  // JSON text; empty: none
  // Kept from the answer sent with the row: {keep} is the member `field`.
  std::string keep{};
  // Both members default to empty, so a step whose answer is not needed later leaves them out.
  std::string field{};
};

// Replaces each {name} by its kept value, wherever it occurs. With rule kept as 7,
// /match-rules/{rule}/toggle becomes /match-rules/7/toggle. A name that is not kept stays in the
// text as it is. The braces of the JSON around it do no harm, because a match needs the closing
// brace directly after the name.
std::string filled(std::string text, const std::map<std::string, std::string>& kept) {
  for (const auto& [name, value] : kept) {
    const std::string key = "{" + name + "}";
    // The search goes on behind the inserted value, so a value that itself contained the key could
    // not keep the loop running for ever.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Requests that succeed, in an order in which each finds what it needs (a
// rule is made before it is changed, changed before it is deleted).
std::vector<Step> write_steps() {
  // The query most steps share; targets with further parameters write company_id=acme out
  // themselves.
  const std::string q = "?company_id=acme";
  // The steps depend on each other through fixed ids and kept values. The journal KAS stays for
  // the booking, the template and the batch, so a second journal, TMP, is made only to be deleted.
  // The company gamma is created, given a chart and then purged, which leaves acme alone. Period
  // 12 of 2026 is closed after the bookings of January. A new step goes behind the ones that make
  // what it names and before the ones that delete it.
  return {
      {"POST", "/api/v1/periods", "/api/v1/periods?company_id=acme&year=2026", "{}"},
      {"POST", "/api/v1/journals", "/api/v1/journals" + q,
       R"({"company_id":"acme","id":"KAS","description":"Kas","journal_type":"Cash"})"},
      {"PUT", "/api/v1/journals/update", "/api/v1/journals/update" + q,
       R"({"company_id":"acme","id":"KAS","description":"Kasboek","journal_type":"Cash"})"},
      {"POST", "/api/v1/journals/book", "/api/v1/journals/book?force=true&company_id=acme",
       R"({"company_id":"acme","id":0,"journal_id":"KAS","description":"Verkoop","period_number":1,"fiscal_year":2026,
           "date":"2026-01-15","lines":[
           {"line_nr":1,"account_id":"10000","amount":"12.00","debit_credit":"Debit","description":"a","effective_date":"2026-01-15","doc_ref":null,"relation_id":null,"invoice_ref":null},
           {"line_nr":2,"account_id":"80000","amount":"12.00","debit_credit":"Credit","description":"a","effective_date":"2026-01-15","doc_ref":null,"relation_id":null,"invoice_ref":null}]})",
       "booking", "id"},
      {"POST", "/api/v1/ledger", "/api/v1/ledger" + q,
       R"({"company_id":"acme","id":"4711","description":"Proef","account_type":"ProfitLoss"})"},
      {"PUT", "/api/v1/ledger/update", "/api/v1/ledger/update" + q,
       R"({"company_id":"acme","id":"4711","description":"Proefrekening","account_type":"ProfitLoss"})"},
      {"DELETE", "/api/v1/ledger/delete", "/api/v1/ledger/delete?company_id=acme&id=4711", ""},
      {"POST", "/api/v1/relations", "/api/v1/relations" + q,
       R"({"company_id":"acme","id":"R1","name":"Jansen","tax_registration_country":"NL",
           "street_address":{"street":"Dorpsstraat 1","city":"Utrecht","postal_code":"3511AA","country":"NL"},
           "postal_address":null,"bank_accounts":[]})"},
      {"PUT", "/api/v1/relations/update", "/api/v1/relations/update" + q,
       R"({"company_id":"acme","id":"R1","name":"Jansen BV","tax_registration_country":"NL",
           "street_address":{"street":"Dorpsstraat 1","city":"Utrecht","postal_code":"3511AA","country":"NL"},
           "postal_address":null,"bank_accounts":[]})"},
      {"DELETE", "/api/v1/relations/delete", "/api/v1/relations/delete?company_id=acme&id=R1", ""},
      {"POST", "/api/v1/vat/codes", "/api/v1/vat/codes" + q,
       R"({"company_id":"acme","id":"PROEF","description":"Proef","rate":"9.00"})"},
      {"PUT", "/api/v1/vat/codes/update", "/api/v1/vat/codes/update" + q,
       R"({"company_id":"acme","id":"PROEF","description":"Proefcode","rate":"9.00"})"},
      {"POST", "/api/v1/vat/rates", "/api/v1/vat/rates" + q,
       R"({"company_id":"acme","vat_code_id":"PROEF","rate":"9.00","valid_from":"2026-01-01"})"},
      {"DELETE", "/api/v1/vat/codes/delete", "/api/v1/vat/codes/delete?company_id=acme&id=PROEF", ""},
      {"POST", "/api/v1/settings", "/api/v1/settings" + q, R"({"company_id":"acme","key":"proef","value":"1"})"},
      {"POST", "/api/v1/bank/match-rules", "/api/v1/bank/match-rules" + q,
       R"({"company_id":"acme","name":"Huur","target_account_id":"80000","description_pattern":"huur"})", "rule",
       "id"},
      {"PUT", "/api/v1/bank/match-rules/:id", "/api/v1/bank/match-rules/{rule}" + q,
       R"({"company_id":"acme","name":"Huur kantoor","target_account_id":"80000","description_pattern":"huur"})"},
      {"POST", "/api/v1/bank/match-rules/:id/toggle", "/api/v1/bank/match-rules/{rule}/toggle" + q, ""},
      {"DELETE", "/api/v1/bank/match-rules/:id", "/api/v1/bank/match-rules/{rule}" + q, ""},
      {"POST", "/api/v1/analysis/dimensions", "/api/v1/analysis/dimensions" + q,
       R"({"company_id":"acme","code":"KP","name":"Kostenplaats"})", "dimension", "id"},
      {"POST", "/api/v1/analysis/dimensions/update", "/api/v1/analysis/dimensions/update" + q,
       R"({"company_id":"acme","id":"{dimension}","name":"Kostenplaatsen"})"},
      {"POST", "/api/v1/analysis/values", "/api/v1/analysis/values" + q,
       R"({"company_id":"acme","dimension_id":"{dimension}","code":"V1","name":"Verkoop"})", "value", "id"},
      {"POST", "/api/v1/analysis/values/update", "/api/v1/analysis/values/update" + q,
       R"({"company_id":"acme","id":"{value}","name":"Verkoop binnen"})"},
      {"POST", "/api/v1/analysis/lines/tag", "/api/v1/analysis/lines/tag" + q,
       R"({"company_id":"acme","transaction_id":{booking},"line_nr":1,"dimension_id":"{dimension}","value_id":"{value}"})"},
      {"POST", "/api/v1/analysis/lines/untag", "/api/v1/analysis/lines/untag" + q,
       R"({"company_id":"acme","transaction_id":{booking},"line_nr":1,"dimension_id":"{dimension}"})"},
      {"POST", "/api/v1/analysis/values/delete", "/api/v1/analysis/values/delete" + q,
       R"({"company_id":"acme","id":"{value}"})"},
      {"POST", "/api/v1/analysis/dimensions/delete", "/api/v1/analysis/dimensions/delete" + q,
       R"({"company_id":"acme","id":"{dimension}"})"},
      {"POST", "/api/v1/budgets", "/api/v1/budgets" + q,
       R"({"company_id":"acme","fiscal_year":2026,"account_id":"80000","month":1,"amount":"100.00"})"},
      {"POST", "/api/v1/annual-report/texts", "/api/v1/annual-report/texts" + q,
       R"({"company_id":"acme","key":"toelichting","value":"Tekst"})"},
      {"POST", "/api/v1/annual-report/stakeholders", "/api/v1/annual-report/stakeholders" + q,
       R"({"company_id":"acme","name":"Vennoot"})", "stakeholder", "id"},
      {"PUT", "/api/v1/annual-report/stakeholders/update", "/api/v1/annual-report/stakeholders/update" + q,
       R"({"company_id":"acme","id":"{stakeholder}","name":"Vennoot A"})"},
      {"DELETE", "/api/v1/annual-report/stakeholders/delete",
       "/api/v1/annual-report/stakeholders/delete?company_id=acme&id={stakeholder}", ""},
      {"POST", "/api/v1/annual-report/fixed-assets", "/api/v1/annual-report/fixed-assets" + q,
       R"({"company_id":"acme","description":"Laptop","purchase_date":"2026-01-02","purchase_price":"1200.00"})",
       "asset", "id"},
      {"PUT", "/api/v1/annual-report/fixed-assets/update", "/api/v1/annual-report/fixed-assets/update" + q,
       R"({"company_id":"acme","id":"{asset}","description":"Laptop 2"})"},
      {"DELETE", "/api/v1/annual-report/fixed-assets/delete",
       "/api/v1/annual-report/fixed-assets/delete?company_id=acme&id={asset}", ""},
      {"POST", "/api/v1/account-rules/suggestions", "/api/v1/account-rules/suggestions" + q,
       R"({"scope":"company","company_id":"acme","prefix":"47","section_label":"Proef"})", "suggestion", "id"},
      {"PUT", "/api/v1/account-rules/suggestions/:id", "/api/v1/account-rules/suggestions/{suggestion}" + q,
       R"({"scope":"company","company_id":"acme","prefix":"47","section_label":"Proef 2"})"},
      {"DELETE", "/api/v1/account-rules/suggestions/:id", "/api/v1/account-rules/suggestions/{suggestion}" + q, ""},
      {"POST", "/api/v1/account-rules/exclusions", "/api/v1/account-rules/exclusions" + q,
       R"({"scope":"company","company_id":"acme","match_type":"prefix","pattern":"48"})", "exclusion", "id"},
      {"PUT", "/api/v1/account-rules/exclusions/:id", "/api/v1/account-rules/exclusions/{exclusion}" + q,
       R"({"scope":"company","company_id":"acme","match_type":"prefix","pattern":"49"})"},
      {"DELETE", "/api/v1/account-rules/exclusions/:id", "/api/v1/account-rules/exclusions/{exclusion}" + q, ""},
      {"POST", "/api/v1/templates", "/api/v1/templates" + q,
       R"({"company_id":"acme","name":"Huur","journal_id":"KAS","lines":[)"
       R"({"account_id":"10000","description":"Huur","amount":"5.00","debit_credit":"Debit"},)"
       R"({"account_id":"10000","description":"Huur","amount":"5.00","debit_credit":"Credit"}]})",
       "template", "id"},
      {"DELETE", "/api/v1/templates/delete", "/api/v1/templates/delete?company_id=acme&id={template}", ""},
      {"POST", "/api/v1/custom-reports/create", "/api/v1/custom-reports/create" + q,
       R"({"company_id":"acme","name":"Proef","config":{"rows":{"type":"account"},"columns":{"type":"total"}}})",
       "report", "id"},
      {"POST", "/api/v1/custom-reports/update", "/api/v1/custom-reports/update" + q,
       R"({"company_id":"acme","id":"{report}","name":"Proef 2"})"},
      {"POST", "/api/v1/custom-reports/delete", "/api/v1/custom-reports/delete" + q,
       R"({"company_id":"acme","id":"{report}"})"},
      {"POST", "/api/v1/mailbox/filters", "/api/v1/mailbox/filters" + q,
       R"({"company_id":"acme","name":"Facturen","sender_pattern":"facturen@"})", "filter", "id"},
      {"PUT", "/api/v1/mailbox/filters/:id", "/api/v1/mailbox/filters/{filter}" + q,
       R"({"company_id":"acme","name":"Facturen 2","sender_pattern":"facturen@"})"},
      {"DELETE", "/api/v1/mailbox/filters/:id", "/api/v1/mailbox/filters/{filter}" + q, ""},
      {"POST", "/api/v1/time-entries", "/api/v1/time-entries" + q,
       R"({"company_id":"acme","action":"controle","minutes":15})", "entry", "id"},
      {"DELETE", "/api/v1/time-entries/:id", "/api/v1/time-entries/{entry}" + q, ""},
      {"POST", "/api/v1/groups/create", "/api/v1/groups/create" + q, R"({"company_id":"acme","name":"Proef"})",
       "group", "id"},
      {"POST", "/api/v1/groups/update", "/api/v1/groups/update" + q,
       R"({"company_id":"acme","id":"{group}","name":"Proefgroep"})"},
      {"POST", "/api/v1/groups/set-permissions", "/api/v1/groups/set-permissions" + q,
       R"({"company_id":"acme","group_id":"{group}","permissions":["report.view"]})"},
      {"POST", "/api/v1/groups/delete", "/api/v1/groups/delete" + q, R"({"company_id":"acme","id":"{group}"})"},
      {"POST", "/api/v1/currency/currencies", "/api/v1/currency/currencies", R"({"code":"XTS","name":"Proef"})"},
      {"POST", "/api/v1/currency/currencies/toggle", "/api/v1/currency/currencies/toggle",
       R"({"code":"XTS","active":false})"},
      {"POST", "/api/v1/currency/rates", "/api/v1/currency/rates",
       R"({"from_currency":"USD","rate":"0.91","date":"2026-01-02"})"},
      {"PUT", "/api/v1/companies/:id", "/api/v1/companies/acme", R"({"name":"Acme BV"})"},
      {"POST", "/api/v1/kor/enable", "/api/v1/kor/enable" + q, R"({"company_id":"acme"})"},
      {"POST", "/api/v1/kor/disable", "/api/v1/kor/disable" + q, R"({"company_id":"acme"})"},
      {"POST", "/api/v1/vat/ob-mapping", "/api/v1/vat/ob-mapping" + q,
       R"({"company_id":"acme","rubriek":"1a","account_ids":["80000"]})"},
      {"POST", "/api/v1/transactions/:id/questions", "/api/v1/transactions/{booking}/questions" + q,
       R"({"company_id":"acme","body":"Waarvoor is dit?"})"},
      {"POST", "/api/v1/journals/import-entries", "/api/v1/journals/import-entries" + q,
       R"({"company_id":"acme","entries":[{"date":"2026-01-20","description":"Import","lines":[
           {"account_id":"10000","debit":"5.00"},{"account_id":"80000","credit":"5.00"}]}]})"},
      {"POST", "/api/v1/journals/book-batch", "/api/v1/journals/book-batch" + q,
       R"({"company_id":"acme","items":[{"date":"2026-01-21","journal_id":"KAS","description":"Batch",
           "expense_account_id":"80000","counter_account_id":"10000","amount":"7.50"}]})"},
      {"POST", "/api/v1/transactions/reverse", "/api/v1/transactions/reverse" + q,
       R"({"company_id":"acme","id":{booking}})"},
      {"POST", "/api/v1/journals", "/api/v1/journals" + q,
       R"({"company_id":"acme","id":"TMP","description":"Tijdelijk","journal_type":"Memorial"})"},
      {"DELETE", "/api/v1/journals/delete", "/api/v1/journals/delete?company_id=acme&id=TMP", ""},
      {"POST", "/api/v1/companies", "/api/v1/companies", R"({"id":"gamma","name":"Gamma"})"},
      {"POST", "/api/v1/budgets/bulk", "/api/v1/budgets/bulk" + q,
       R"({"company_id":"acme","fiscal_year":2026,"items":[{"account_id":"80000","month":2,"amount":"50.00"}]})"},
      {"POST", "/api/v1/budgets/copy-from", "/api/v1/budgets/copy-from" + q,
       R"({"company_id":"acme","source_year":2026,"target_year":2027})"},
      {"DELETE", "/api/v1/budgets/delete",
       "/api/v1/budgets/delete?company_id=acme&fiscal_year=2026&account_id=80000&month=1", ""},
      {"PUT", "/api/v1/companies/:id/workflow", "/api/v1/companies/acme/workflow", R"({"status":"in_progress"})"},
      {"POST", "/api/v1/transactions/review", "/api/v1/transactions/review" + q,
       R"({"company_id":"acme","id":{booking},"status":"approved"})"},
      {"POST", "/api/v1/transactions/bulk", "/api/v1/transactions/bulk" + q,
       R"({"company_id":"acme","ids":[{booking}],"action":"approve"})"},
      {"POST", "/api/v1/anomalies/dismiss", "/api/v1/anomalies/dismiss" + q,
       R"({"company_id":"acme","transaction_id":{booking},"anomaly_type":"amount_outlier"})"},
      {"POST", "/api/v1/vat/return-status", "/api/v1/vat/return-status" + q,
       R"({"company_id":"acme","fiscal_year":2026,"period_type":"quarter","period_number":1})"},
      {"DELETE", "/api/v1/vat/return-status",
       "/api/v1/vat/return-status?company_id=acme&fiscal_year=2026&period_type=quarter&period_number=1", ""},
      {"POST", "/api/v1/annual-report/stakeholders", "/api/v1/annual-report/stakeholders" + q,
       R"({"company_id":"acme","name":"Vennoot B"})", "partner", "id"},
      {"POST", "/api/v1/annual-report/profit-shares", "/api/v1/annual-report/profit-shares" + q,
       R"({"company_id":"acme","stakeholder_id":"{partner}","fiscal_year":2026,"share_pct":"50"})"},
      {"POST", "/api/v1/groups/create", "/api/v1/groups/create" + q, R"({"company_id":"acme","name":"Team"})",
       "team", "id"},
      {"POST", "/api/v1/groups/add-user", "/api/v1/groups/add-user" + q,
       R"({"company_id":"acme","group_id":"{team}","user_id":"{keeper}"})"},
      {"POST", "/api/v1/groups/remove-user", "/api/v1/groups/remove-user" + q,
       R"({"company_id":"acme","group_id":"{team}","user_id":"{keeper}"})"},
      {"POST", "/api/v1/recap/seen", "/api/v1/recap/seen" + q, R"({"company_id":"acme"})"},
      {"POST", "/api/v1/bank/profiles", "/api/v1/bank/profiles",
       R"({"id":"proef","name":"Proef","delimiter":";","has_header":true,"date_column":0,"date_format":"%Y-%m-%d",
           "amount_column":1,"description_column":2,"amount_is_signed":true})"},
      {"DELETE", "/api/v1/bank/profiles/delete", "/api/v1/bank/profiles/delete?id=proef", ""},
      {"POST", "/api/v1/approvals/rules/create", "/api/v1/approvals/rules/create" + q,
       R"({"company_id":"acme","name":"Memo","trigger":{"type":"journal","journal_id":"MEMO"},"approver_group_id":"{team}"})",
       "approval", "id"},
      {"POST", "/api/v1/approvals/rules/update", "/api/v1/approvals/rules/update" + q,
       R"({"company_id":"acme","id":"{approval}","name":"Memoriaal"})"},
      {"POST", "/api/v1/approvals/rules/delete", "/api/v1/approvals/rules/delete" + q,
       R"({"company_id":"acme","id":"{approval}"})"},
      {"POST", "/api/v1/margin/goods", "/api/v1/margin/goods" + q,
       R"({"company_id":"acme","description":"Fiets","purchase_date":"2026-01-05","purchase_price":"100.00"})"},
      {"POST", "/api/v1/ocr/learn", "/api/v1/ocr/learn" + q,
       R"({"company_id":"acme","supplier":"Bakker","account_id":"80000"})"},
      {"POST", "/api/v1/annual-report/sections", "/api/v1/annual-report/sections" + q,
       R"({"company_id":"acme","parent":"pl_expenses","label":"Proefkosten"})", "section", "id"},
      {"PUT", "/api/v1/annual-report/sections/update", "/api/v1/annual-report/sections/update" + q,
       R"({"company_id":"acme","id":{section},"label":"Proefkosten 2"})"},
      {"POST", "/api/v1/annual-report/sections/accounts", "/api/v1/annual-report/sections/accounts" + q,
       R"({"company_id":"acme","section_id":{section},"account_id":"80000"})"},
      {"DELETE", "/api/v1/annual-report/sections/delete",
       "/api/v1/annual-report/sections/delete?company_id=acme&id={section}", ""},
      {"POST", "/api/v1/transactions/:id/questions/resolve", "/api/v1/transactions/{booking}/questions/resolve" + q,
       R"({"company_id":"acme"})"},
      {"POST", "/api/v1/transactions/:id/questions/reopen", "/api/v1/transactions/{booking}/questions/reopen" + q,
       R"({"company_id":"acme"})"},
      {"POST", "/api/v1/workbench/bulk-workflow", "/api/v1/workbench/bulk-workflow",
       R"({"company_ids":["acme"],"status":"approved"})"},
      {"DELETE", "/api/v1/currency/currencies/delete", "/api/v1/currency/currencies/delete?code=XTS", ""},
      {"POST", "/api/v1/periods/close", "/api/v1/periods/close" + q,
       R"({"company_id":"acme","fiscal_year":2026,"period_number":12})"},
      {"POST", "/api/v1/coa-templates/apply", "/api/v1/coa-templates/apply?company_id=gamma",
       R"({"company_id":"gamma","template_id":"algemeen"})"},
      {"POST", "/api/v1/companies/purge", "/api/v1/companies/purge?company_id=gamma&confirm=YES",
       R"({"company_id":"gamma","confirm":"gamma"})"},
      {"POST", "/api/v1/scenarios", "/api/v1/scenarios" + q, R"({"company_id":"acme","label":"Groei"})", "scenario",
       "scenario_id"},
      {"DELETE", "/api/v1/scenarios/:id", "/api/v1/scenarios/{scenario}" + q, ""},
  };
}

// Every row of every table but the audit trail (and its head) and the
// sessions, by table.
std::map<std::string, std::string> tables(storage::Pool& pool) {
  // Turns the database into text that can be compared. Sessions are left out because the session
  // headers are made between two snapshots, and the audit tables because they are not the change
  // under test but the record of it.
  auto conn = pool.acquire();
  std::vector<std::string> names;
  {
    // The names are read to the end in a scope of their own, so this statement is finalized before
    // the tables are queried. Names starting with sqlite_ are SQLite's internal tables, such as
    // its counters for AUTOINCREMENT.
    SQLite::Statement q(conn.db(),
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('audit_log', "
                        "'audit_chain_head', 'sessions') AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  }
  std::map<std::string, std::string> out;
  for (const auto& name : names) {
    // The order by rowid makes two snapshots of unchanged data equal. It also means that each
    // table listed must have a rowid: on one declared WITHOUT ROWID the statement could not be
    // prepared and would throw.
    SQLite::Statement q(conn.db(), "SELECT * FROM \"" + name + "\" ORDER BY rowid");
    // Indexing makes the entry before a row is read, so an empty table is present with empty text.
    // A table that loses its last row then differs from its earlier text instead of dropping out
    // of the map.
    std::string& rows = out[name];
    while (q.executeStep()) {
      // A row with the values 1 and Kas becomes the text 1|Kas| and a line end.
      for (int i = 0; i < q.getColumnCount(); ++i) rows += q.getColumn(i).getString() + "|";
      rows += "\n";
    }
  }
  return out;
}

// The tables whose rows differ.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  // Walks the later snapshot, so a table that came into being in between counts as changed too.
  // Only names are returned, in the order of the map, which keeps a failure message short even
  // when the tables are long.
  for (const auto& [name, rows] : after) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != rows) out.push_back(name);
  }
  return out;
}

// Every changing route the audit records, as "METHOD pattern".
std::set<std::string> audited_write_routes() {
  // A set, so that a route is listed once and the walk over it has a fixed order. The test sends
  // what is in here and not among its own steps, which brings a newly added route under the check
  // without a change to this file.
  std::set<std::string> out;
  for (auto& [prefix, router] : server::route_modules()) {
    for (const auto& route : router.routes()) {
      // Routes with another method are passed over.
      if (route.method != "POST" && route.method != "PUT" && route.method != "DELETE") continue;
      // A module's root pattern adds nothing to the prefix: /api/v1/budgets with / gives
      // /api/v1/budgets, without a slash at the end, as the steps write it.
      std::string path = prefix + (route.pattern == "/" ? "" : route.pattern);
      // Compares the start of the text, not whole path segments, so a module whose path merely
      // begins with one of these two is left out as well.
      if (path.starts_with("/api/v1/auth") || path.starts_with("/api/v1/audit")) continue;
      out.insert(route.method + " " + path);
    }
  }
  return out;
}

}  // namespace

// Each write route is sent once by a user whose audit rows the database
// refuses, then once more by one whose rows it takes: the first leaves the
// database as it was, whatever it answers; the second succeeds, so the
// first was a change that would have been stored.
TEST(WriteRoutesAudit, NoChangeIsStoredWithoutItsAuditRow) {
  // Runs in two parts. The listed steps go out twice each, first as the user whose rows are cut
  // and then as admin. The remaining audited routes go out once, as the cut user only, and there
  // nothing shows whether the request would have succeeded.
  ChartWorld world;
  // An Admin of default like a full administrator, so that a request is stopped by the missing
  // audit row and not by a missing permission. The returned id is what the trigger compares with.
  const std::string cut = world.api.add_user("cut", {{"default", "Admin"}});
  // ROLLBACK ends the whole open transaction. With ABORT only the insert would be undone, and a
  // handler that went on to commit would still store its change. Rows of other users pass, which
  // lets admin make the same request while the trigger stays in place.
  world.api.exec("CREATE TRIGGER cut_request_rows BEFORE INSERT ON audit_log WHEN NEW.user_id = '" + cut +
                 "' BEGIN SELECT RAISE(ROLLBACK, 'audit row cut'); END");
  // The steps that add a user to a group and remove it again need the id of an existing user; no
  // step makes one, so it is put in beforehand.
  std::map<std::string, std::string> kept{{"keeper", world.keeper}};
  std::set<std::string> sent;
  // Fills in the values as they are at the moment of sending. Both sends of a step get the same
  // text, because a value is added only after the second one has been answered.
  const auto send = [&](const std::string& who, const Step& step) {
    const std::string body = filled(step.body, kept);
    return world.api.client().request(step.method, filled(step.target, kept), body,
                                      world.api.session_headers(who, !body.empty()));
  };
  for (const auto& step : write_steps()) {
    SCOPED_TRACE(step.method + " " + step.target);
    // Taken anew for each step, since admin's request in the step before has changed the database.
    const auto before = tables(world.api.pool());
    // The cut user has to go first. Were admin first, a delete would already have removed its
    // target, and the cut request would change nothing for the wrong reason.
    const auto refused = send(cut, step);
    EXPECT_EQ(changed(before, tables(world.api.pool())), std::vector<std::string>{})
        << "stored without its audit row: " << refused.status << " " << refused.body;
    // The same request with its audit row accepted. Its change is stored and is what the following
    // steps build on.
    const auto answer = send(world.admin, step);
    // A failure here does not end the test, but the steps that need the missing record will then
    // fail as well, so the first failure is the one to look at.
    EXPECT_TRUE(answer.status >= 200 && answer.status <= 299) << answer.status << " " << answer.body;
    if (!step.keep.empty() && answer.status >= 200 && answer.status <= 299) {
      // Throws when the answer lacks the member, which ends the test: the steps that name the
      // value could not be filled.
      const auto value = Json::parse(answer.body).at(step.field);
      // A string is kept without its quotes and any other value as its JSON text. The step decides
      // on the quotes: "{dimension}" makes a string in the body, while {booking} and {section}
      // stand bare and make a number.
      kept[step.keep] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    // Built from the pattern and not the target, which holds real ids and would not match the
    // route table. Routes that occur twice in the steps, such as the one making journals, are one
    // entry here.
    sent.insert(step.method + " " + step.pattern);
  }
  // The routes without a request above are sent as they come, for the
  // company: what they store stays with its row as well.
  for (const auto& route : audited_write_routes()) {
    if (sent.contains(route)) continue;
    // The entries have the form "METHOD path", so the first space separates the two.
    const auto space = route.find(' ');
    std::string target = route.substr(space + 1);
    // Puts x in place of each path parameter. In /api/v1/transactions/:id/questions the match is
    // at 20 and the next slash at 24, so 24 - 20 - 1 = 3 characters, :id, are replaced and the
    // path becomes /api/v1/transactions/x/questions. Each round removes one match, so searching
    // from the start again comes to an end.
    for (auto colon = target.find("/:"); colon != std::string::npos; colon = target.find("/:")) {
      const auto end = target.find('/', colon + 1);
      // A parameter at the end of the path has no slash behind it and is replaced up to the end of
      // the text.
      target.replace(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1, "x");
    }
    SCOPED_TRACE(route);
    const auto before = tables(world.api.pool());
    // The pattern stays empty because send() does not read it. The body holds the company alone,
    // so a route may well refuse it for what it lacks; the check is only that nothing is stored.
    const auto refused = send(cut, Step{route.substr(0, space), "", target + "?company_id=acme",
                                        R"({"company_id":"acme"})"});
    EXPECT_EQ(changed(before, tables(world.api.pool())), std::vector<std::string>{})
        << "stored without its audit row: " << refused.status << " " << refused.body;
  }
}

// A change with an audit row of its own (a document stored, a capture, a
// scenario made or removed, a purge) stores that row in the transaction of
// the change: when the row is cut the way a kill between the two would cut
// it (a trigger rolls back the transaction the row is written in), the
// change is not stored either; sent again, it is stored with exactly one
// such row.
TEST(WriteRoutesAudit, EachChangeIsStoredWithItsOwnAuditRow) {
  // A world of its own, so that the counts of audit rows at the end start without those of the
  // other test.
  ChartWorld world;
  // The purge needs a company it can remove without touching acme. The test stops here if it
  // cannot be made.
  ASSERT_EQ(world.post("/api/v1/companies", Json{{"id", "gamma"}, {"name", "Gamma"}}, world.admin).status, 200);
  const std::string pdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
  struct Change {
    // The value of the audit row's action column. It selects the row to cut and, after the second
    // send, the rows to count.
    std::string action;
    std::string method;
    std::string target;
    std::string body;  // a multipart form when `form`, else JSON text
    bool form = false;
    std::string keep{};  // the answer's member kept as {scenario}
  };
  // The scenario is made before it is deleted, because the delete takes its id from the answer to
  // the create.
  const std::vector<Change> changes = {
      {"upload", "POST", "/api/v1/documents?company_id=acme",
       multipart_body({{"file", pdf, std::string("bon.pdf"), std::string("application/pdf")}}), true},
      {"mobile_capture", "POST", "/api/v1/mobile-capture?company_id=acme",
       multipart_body({{"file", pdf, std::string("bon.pdf"), std::string("application/pdf")}, {"amount", "12.50"}}),
       true},
      {"scenario_create", "POST", "/api/v1/scenarios?company_id=acme", R"({"company_id":"acme","label":"Groei"})",
       false, "scenario_id"},
      {"scenario_delete", "DELETE", "/api/v1/scenarios/{scenario}?company_id=acme", ""},
      {"purge", "POST", "/api/v1/companies/purge?company_id=gamma&confirm=YES", ""},
  };
  std::map<std::string, std::string> kept;
  const auto send = [&](const Change& c) {
    auto headers = world.api.session_headers(world.admin, !c.form && !c.body.empty());
    // The headers are asked for without JSON when the body is a form, and the multipart type is
    // added here. It comes from the same helper header as the body, whose parts can be told apart
    // only with the boundary the type names.
    if (c.form) headers.emplace("content-type", multipart_content_type());
    return world.api.client().request(c.method, filled(c.target, kept), c.body, headers);
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.action);
    // Cuts by action and not by user, so any row with another action that the request writes is
    // let through. The trigger is made before the snapshot and dropped in the same round, since
    // the next round uses its name again.
    world.api.exec("CREATE TRIGGER cut_change_row BEFORE INSERT ON audit_log WHEN NEW.action = '" + c.action +
                   "' BEGIN SELECT RAISE(ROLLBACK, 'audit row cut'); END");
    const auto before = tables(world.api.pool());
    const auto cut = send(c);
    EXPECT_EQ(changed(before, tables(world.api.pool())), std::vector<std::string>{})
        << "stored without its audit row: " << cut.status << " " << cut.body;
    // Has to go before the second send, which would otherwise be cut like the first.
    world.api.exec("DROP TRIGGER cut_change_row");

    const auto answer = send(c);
    // Stops the test at the first failure, because deleting the scenario needs the id that
    // creating it returns.
    ASSERT_TRUE(answer.status >= 200 && answer.status <= 299) << answer.status << " " << answer.body;
    // Kept under the fixed name scenario, whatever the member is called in the answer; here that
    // member is scenario_id.
    if (!c.keep.empty()) kept["scenario"] = Json::parse(answer.body).at(c.keep).get<std::string>();
    // Counts over the whole trail, after two sends. A 1 shows that the cut attempt left no row and
    // that the repeated one wrote a single row; this works because each action occurs once in the
    // list.
    EXPECT_EQ(world.count("SELECT COUNT(*) FROM audit_log WHERE action = '" + c.action + "'"), 1);
  }
}
