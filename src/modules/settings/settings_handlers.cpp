// The key-value settings of a company, the saving of one setting and the
// program version.
#include "modules/settings/handlers.hpp"

#include <nlohmann/json.hpp>

#include "books/base_currency_setting.hpp"
#include "books/capital_account.hpp"
#include "books/start_month_change.hpp"
#include "core/api_error.hpp"
#include "core/code_fields.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "core/version.hpp"
#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "http/records/rows.hpp"
#include "modules/mail/mail.hpp"
#include "modules/settings/config_env_file.hpp"
#include "modules/settings/country_profiles.hpp"
#include "modules/settings/keys.hpp"
#include "modules/settings/records.hpp"
#include "modules/settings/update_check.hpp"
#include "storage-sqlite/secret_settings.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::settings {

namespace {

using Json = nlohmann::ordered_json;

// One line of the settings list. The field names equal the column names that both SELECTs in
// list_settings return, so a renamed column must be changed here too.
struct SettingRow {
  std::string key;
  std::string value;
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "SettingRow";
  static constexpr auto record_fields() {
    return std::make_tuple(http::records::field("key", &SettingRow::key),
                           http::records::field("value", &SettingRow::value),
                           http::records::field("description", &SettingRow::description));
  }
};
constexpr std::string_view kLogTarget = "morvinta_api::routes::settings";

// Answers one key for both GET "/" and "/get". A secret comes back as an empty text, just as a
// setting that is not stored does, so the caller cannot tell the two apart.
Response one_setting(storage::Pool& pool, const std::string& company, const std::string& key) {
  Json out;
  out["key"] = key;
  out["value"] = storage::is_secret_setting_key(key) ? "" : storage::get_setting(pool, company, key, "");
  return Response::json(out);
}

// The body's company when it names one, else the query's, else none.
std::optional<std::string> requested_company(const SaveSettingBody& body, const SettingsQuery& query) {
  for (const auto* candidate : {&body.company_id, &query.company_id}) {
    // The first test asks whether the field was given at all, the second whether anything is left
    // after trimming. A body company of "  " with "acme" in the query gives "acme".
    if (*candidate) {
      std::string trimmed = core::trim_unicode(**candidate);
      if (!trimmed.empty()) return trimmed;
    }
  }
  return std::nullopt;
}

}  // namespace

Response list_settings(RequestContext& ctx) {
  const auto q = ctx.query<SettingsQuery>();
  const std::string company = ctx.company();
  auto& pool = *ctx.app().pool;
  // With a key in the query this route gives the same answer as "/get", without `items`.
  if (q.key) return one_setting(pool, company, *q.key);
  const Json items = storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    // "default" lists its own rows. Another company gets the union of its keys and those of
    // "default", its own value going first: with a=1, b=2 in "default" and b=3, c=4 in the
    // company, the list is a=1, b=3, c=4. Value and description fall back separately, so a company
    // row without a description shows the inherited one.
    storage::CachedQuery stmt(
        lease, company == "default"
                   ? "SELECT key, value, description FROM settings WHERE company_id = 'default' ORDER BY key"
                   : "SELECT s.key AS key, COALESCE(c.value, d.value) AS value, "
                     "COALESCE(c.description, d.description) AS description FROM (SELECT key FROM settings WHERE "
                     "company_id = ?1 UNION SELECT key FROM settings WHERE company_id = 'default') s LEFT JOIN "
                     "settings c ON c.company_id = ?1 AND c.key = s.key LEFT JOIN settings d ON d.company_id = "
                     "'default' AND d.key = s.key ORDER BY s.key");
    // The statement for "default" has no ?1, and SQLite refuses to bind a parameter that does not
    // exist.
    if (company != "default") stmt->bind(1, company);
    auto rows = http::records::map_rows<SettingRow>(*stmt);
    // A stored password or key is used by the server; it never travels back.
    for (auto& row : rows) {
      // Only the value is emptied; the key stays in the list.
      if (storage::is_secret_setting_key(row.key)) row.value.clear();
    }
    return http::records::to_json(rows);
  });
  Json out;
  out["items"] = items;
  return Response::json(out);
}

Response get_single_setting(RequestContext& ctx) {
  const auto q = ctx.query<SettingsQuery>();
  return one_setting(*ctx.app().pool, ctx.company(), q.key.value_or(""));
}

Response get_version(RequestContext&) {
  Json out;
  out["current"] = core::kProgramVersion;
  return Response::json(out);
}

Response version_check(RequestContext& ctx) { return Response::json(check_for_update(*ctx.app().pool)); }

Response get_country_profile(RequestContext& ctx) {
  const auto q = ctx.query<SettingsQuery>();
  // Read for the company checked; answered as the query named it.
  const std::string stored = storage::get_setting(*ctx.app().pool, ctx.company(), "country_code", "NL");
  Json out;
  out["company_id"] = q.company_id.value_or("default");
  // This code is upper-cased only, while the profile also trims it and resolves the alias: a
  // stored "uk" gives "UK" here and "GB" inside `profile`.
  out["active_country_code"] = core::unicode_upper(stored);
  out["profile"] = build_country_profile(stored);
  out["available"] = available_countries();
  return Response::json(out);
}

Response send_test_email(RequestContext& ctx) {
  const auto body = ctx.body<TestEmailBody>();
  // Relaying a mail through the installation's server is the administrator's call.
  require_admin_permission(*ctx.app().pool, ctx.request.headers, "admin.settings");
  if (!body.to || body.to->empty()) throw core::ApiError::validation("Email address is required");
  // send_email reports trouble through its result: an empty one means the mail was handed over,
  // and a filled one is turned into the error answer below.
  const auto failure =
      send_email(*ctx.app().pool, *body.to, "Morvinta - Test Email",
                 "Dit is een test email van uw Morvinta applicatie.\n\nAls u dit bericht ontvangt, is de SMTP "
                 "configuratie correct.");
  if (failure) throw email_send_failed(*failure);
  Json out;
  out["status"] = "ok";
  out["message"] = "Test email sent successfully";
  return Response::json(out);
}

// Saves one setting in a fixed order: settle the company, refuse by key and right, bring codes
// into their stored form, then check and write within one transaction. The copy in "config.env"
// comes last, once the database holds the value. A refusal on the way is thrown, so nothing after
// it runs.
Response save_setting(RequestContext& ctx) {
  const auto body = ctx.body<SaveSettingBody>();
  const auto query = ctx.query<SettingsQuery>();
  auto& pool = *ctx.app().pool;
  // Comes before ctx.company() is read, so that a company named in the body takes part in the
  // choice.
  ctx.require_resolved_company(requested_company(body, query));
  const std::string company = ctx.company();
  // Tested ahead of the rights below, so it holds for administrators too.
  if (is_reserved_setting_key(body.key)) throw core::ApiError::validation("error.settings.reserved_key");
  // What "default" holds, every company inherits: only the installation's
  // administrators write it.
  if (company == "default" && !(ctx.user_id && (http::is_installation_admin(pool, *ctx.user_id) ||
                                                http::has_permission(pool, "default", *ctx.user_id, "admin.settings")))) {
    throw core::ApiError::validation("error.permission_denied");
  }
  // Applies to every company, not just "default": these keys need the right wherever they are
  // stored.
  if (is_admin_setting_key(body.key)) require_admin_permission(pool, ctx.request.headers, "admin.settings");
  // Currencies and the country are kept as the codes files carry ("eur" is EUR).
  std::string value = body.value;
  if (body.key == "default_currency" || body.key == "base_currency") value = core::checked_currency_code(body.key, value);
  if (body.key == "country_code") value = core::checked_country_code(body.key, value);

  storage::with_storage_errors([&] {
    // Sealing happens before a connection is taken: init_integrations_master_key is given the
    // pool, not the lease, and so works outside the transaction below.
    if (storage::is_sealed_setting_key(body.key)) {
      value = storage::seal_setting_value(storage::init_integrations_master_key(pool), company, body.key, value);
    }
    auto lease = pool.acquire();
    // The checks below and the write share this transaction, so the chart or the bookings cannot
    // change between being judged and the setting being stored. The commit is reached only when no
    // check has thrown.
    storage::WriteTransaction tx(lease);
    // The earlier years' results are carried on it and the close books
    // them there: a balance-sheet account of the company's chart. The
    // installation's value serves companies with charts of their own and is
    // judged against each where it is used (books/capital_account.hpp), not
    // against the chart "default" lacks. An empty value is no account: it
    // clears the company's own, which then follows the installation's.
    if (body.key == "capital_account") {
      // Trimmed before anything else, so a value of blanks counts as empty and the stored account
      // has no blanks around it.
      value = core::trim_unicode(value);
      if (value.empty()) {
        storage::CachedQuery clear(lease, "DELETE FROM settings WHERE company_id = ?1 AND key = ?2");
        clear->bind(1, company);
        clear->bind(2, body.key);
        clear->exec();
        tx.commit();
        // Leaves the lambda, not the handler: the caller still gets "saved" after the row was
        // removed.
        return;
      }
      if (company != "default") {
        // An empty result means that the company's chart has no such account. That is refused
        // separately from an account of the wrong type, so the message can tell which it was.
        const auto type = books::chart_account_type(lease, company, value);
        if (!type) {
          throw core::ApiError::refusal("error.settings.capital_account_not_in_chart",
                                        {{"account", core::excerpt(value)}});
        }
        if (*type != "Balance") {
          throw core::ApiError::refusal("error.settings.capital_account_not_balance",
                                        {{"account", core::excerpt(value)}});
        }
      }
    }
    // Runs on the same lease ahead of the insert, so what it does through that connection is
    // committed together with the setting or not at all.
    if (body.key == "fiscal_year_start_month") books::change_start_month(lease, company, value);
    // The value has already passed checked_currency_code, so the comparison sees the code in its
    // stored form and not "eur".
    if (body.key == "base_currency") books::refuse_base_change_under_bookings(lease, company, value);
    // Replaces the row as a whole instead of updating it, so all four columns have to be supplied.
    storage::CachedQuery stmt(
        lease, "INSERT OR REPLACE INTO settings (company_id, key, value, description) VALUES (?1, ?2, ?3, ?4)");
    stmt->bind(1, company);
    stmt->bind(2, body.key);
    stmt->bind(3, value);
    if (body.description) {
      stmt->bind(4, *body.description);
    } else {
      // Binding without a value stores NULL.
      stmt->bind(4);
    }
    stmt->exec();
    tx.commit();
  });

  // The database already holds the setting at this point. A failure with the file is only logged,
  // so an installation without write access to its program folder can still save the path.
  if (body.key == "browser_path") {
    try {
      sync_config_env_value(executable_dir(), body.key, body.value);
    } catch (const std::exception& e) {
      core::log::warnf(kLogTarget, "Could not sync {} to config.env: {}", body.key, e.what());
    }
  }
  Json out;
  out["status"] = "saved";
  out["key"] = body.key;
  return Response::json(out);
}

}  // namespace morvinta::settings
