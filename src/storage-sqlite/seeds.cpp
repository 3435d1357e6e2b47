/*
 * Holds the built-in settings and bank layouts as constant tables and writes them to the database
 * with inserts that skip rows already there. Running it again therefore adds what is missing and
 * leaves existing rows as they are. The settings go in under company "default", which the settings
 * insert trigger requires to exist, so ensure_company must have created it before seed_settings
 * runs. Creating a company reports its errors to the caller, while the two seeding loops swallow
 * theirs and leave the rest for a later start.
 */
#include "storage-sqlite/seeds.hpp"

#include <string>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// clang-format off
const std::array<DefaultSetting, 82> DEFAULT_SETTINGS = {{
    // Ledger accounts and journals
    {"debtor_account_pattern", "130%", "Account pattern for debtors (LIKE)"},
    {"creditor_account_pattern", "160%", "Account pattern for creditors (LIKE)"},
    {"result_account", "99998", "Result account for current fiscal year"},
    {"capital_account", "99997", "Equity account (result of previous fiscal years)"},
    {"memo_journal", "MEMO", "Journal for memorial entries"},
    {"opening_journal", "BEGIN", "Journal for opening balance"},
    // Sign-in and company defaults
    {"session_duration_hours", "24", "Session duration in hours"},
    {"default_currency", "EUR", "Default currency"},
    {"default_country", "NL", "Default country"},
    {"legal_form", "vof", "Legal form: eenmanszaak, vof, maatschap, cv, bv, nv, stichting, vereniging, cooperatie, overig"},
    // Dashboard and bank defaults
    {"revenue_account_prefix", "8", "Prefix for revenue accounts (dashboard)"},
    {"bank_account_prefix", "11", "Prefix for bank accounts"},
    {"default_debit_account", "47990", "Default debit account for unmatched bank entries"},
    {"default_credit_account", "80002", "Default credit account for unmatched bank entries"},
    // Documents
    {"document_storage", "database", "Document storage mode: database or filesystem"},
    {"document_storage_path", "./data/documents/", "Path for filesystem document storage"},
    // Backups and update check
    {"backup_enabled", "false", "Enable automatic scheduled backups"},
    {"backup_interval_hours", "24", "Hours between automatic backups"},
    {"backup_path", "", "Backup directory (empty = auto-detect from database path)"},
    {"backup_keep_count", "7", "Number of backup files to keep"},
    {"update_check_enabled", "true", "Check for new releases on startup"},
    {"update_check_url", "https://www.morvinta.nl/downloads/morvinta/release.json", "URL to the release manifest JSON"},
    // Currency, locale and country
    {"base_currency", "EUR", "Reporting currency for balance sheet / P&L totals"},
    {"default_locale", "nl-NL", "Fallback BCP-47 locale when the user has no preference"},
    {"country_code", "NL", "ISO 3166-1 alpha-2 country of this company — drives tax module, chart-of-accounts preset, audit-export format, legal-form list"},
    {"backup_encryption_password", "", "Optional password. When set, scheduled + manual backups on disk AND downloads are encrypted with AES-256-GCM using Argon2-derived keys; files end in .db.enc. Empty = backups remain plain .db."},
    // E-mail
    {"smtp_host", "", "SMTP server hostname (empty = email disabled)"},
    {"smtp_port", "587", "SMTP port (587 for TLS, 465 for SSL)"},
    {"smtp_username", "", "SMTP username"},
    {"smtp_password", "", "SMTP password"},
    {"smtp_from", "noreply@morvinta.local", "From email address"},
    {"smtp_tls", "starttls", "TLS mode: starttls, ssl, or none"},
    {"notification_email", "", "Admin email for notifications"},
    {"backup_notify_success", "false", "Send email after successful backup"},
    {"accountant_email", "", "Email address of the accountant — receives monthly P&L summaries"},
    {"email_on_period_close", "false", "When true, automatically email the month's P&L summary to accountant on period close"},
    // Approvals and community link
    {"approval.notify.email", "true", "Stuur e-mail naar alle leden van de required-group bij een nieuwe pending approval"},
    {"approval.notify.in_app", "true", "Toon teller-badge in de sidebar bij openstaande approvals voor de huidige user"},
    {"community_url", "", "URL naar de community (forum, Discord-invite, GitHub Discussions). Leeg = link verborgen."},
    {"community_label", "", "Label voor de community-link. Leeg = standaard 'Vraag de community'."},
    // Foreign-currency revaluation
    {"fx_gain_account", "80090", "Ledger account booked when foreign-currency revaluation yields a gain (positive delta)"},
    {"fx_loss_account", "40090", "Ledger account booked when foreign-currency revaluation yields a loss (negative delta)"},
    {"fx_journal_id", "MEMO", "Journal used for revaluation postings — defaults to a memoriaal journal"},
    // OCR
    {"ocr_enabled", "false", "Enable receipt-OCR via a locally-installed Tesseract binary"},
    {"ocr_binary_path", "", "Absolute path to the tesseract executable. Leave empty to look it up on PATH."},
    {"ocr_languages", "nld+eng", "Tesseract language packs to load (e.g. 'nld+eng' for Dutch + English)"},
    {"ocr_engine", "auto", "Which OCR engine to use: 'auto' (kestrum → tesseract fallback), 'kestrum' (only kestrum HTTP), or 'tesseract' (legacy local binary)"},
    {"kestrum_service_url", "http://127.0.0.1:8081", "Base URL of the kestrum HTTP service (default: locally-installed kestrum)"},
    // VAT listing of intra-community supplies
    {"icp_goods_accounts", "80003", "Comma-separated ledger accounts for intracommunautaire leveringen van goederen. Used to build the ICP-opgave."},
    {"icp_services_accounts", "", "Comma-separated ledger accounts for intracommunautaire diensten. Empty = no services reported separately."},
    // Budgets and fiscal year
    {"budget_alert_enabled", "false", "Send an email when any account goes over its YTD budget by the threshold below"},
    {"budget_alert_threshold_pct", "100", "Percentage of YTD budget that triggers an alert (100 = overschrijden; 110 = meer dan 10% over)"},
    {"fiscal_year_start_month", "1", "Start month of fiscal year (1=January, 4=April, etc.)"},
    // Margin scheme
    {"margin_scheme_enabled", "false", "Enable margin scheme (margeregeling)"},
    {"margin_scheme_method", "per_article", "Margin calculation method: per_article or globalization"},
    {"margin_purchase_account", "30100", "Ledger account for margin goods purchases"},
    {"margin_sales_account", "80000", "Ledger account for margin goods sales"},
    {"margin_stock_account", "30000", "Ledger account for margin goods inventory"},
    {"margin_vat_account", "15030", "Ledger account for margin VAT"},
    // Booking checks
    {"checks_enabled", "true", "Master toggle for the proactive-warnings rules engine"},
    {"checks_duplicate_invoice_enabled", "true", "Warn when (relation_id, invoice_ref) appears on another booking within 1 year"},
    {"checks_private_account_enabled", "true", "Warn when description suggests a personal expense (privé, supermarket names, etc.)"},
    {"checks_vat_rate_consistency_enabled", "true", "Warn when the booking's VAT rate differs from the historical rate for this relation"},
    {"checks_outlier_amount_enabled", "true", "Warn when the amount on (account, relation) is ≥10× or ≤1/10 the historical median"},
    // Modes of use, suggestions and launcher
    {"company_mode", "mkb", "Company mode: zzp (sole proprietor — simple), mkb (SME — full), accountant (advanced)"},
    {"ui_complexity", "standaard", "UI complexity: 'eenvoudig' (term-free, 4 big buttons), 'standaard' (current), 'advanced' (power features)"},
    {"account_suggestions_enabled", "true", "When true the OCR/booking flow shows learned account+VAT suggestions; turn off to disable globally"},
    {"browser_path", "", "Optional absolute path to the browser executable used by start.vbs. Empty = Windows default browser. Restart the launcher after changing."},
    // Company register (KvK)
    {"kvk_api_key", "", "API-key voor de KvK Handelsregister-API, gratis aan te vragen op het KvK developer-portaal. Leeg = de knop 'Ophalen via KvK' op relaties.html is uitgeschakeld."},
    {"kvk_api_url", "https://api.kvk.nl/api/v1/zoeken", "Base URL van de KvK Handelsregister-API. Alleen wijzigen voor de testomgeving (pad /test/api/v1/zoeken)."},
    // Mailbox intake
    {"mailbox_enabled", "false", "Enable IMAP polling for incoming receipt e-mails"},
    {"mailbox_imap_host", "", "IMAP server hostname (e.g. imap.gmail.com)"},
    {"mailbox_imap_port", "993", "IMAP server port (993 for IMAPS)"},
    {"mailbox_imap_username", "", "IMAP username — usually the e-mail address"},
    {"mailbox_imap_password", "", "IMAP password or app-specific password"},
    {"mailbox_imap_folder", "INBOX", "IMAP folder to poll (default INBOX)"},
    {"mailbox_poll_interval_minutes", "15", "Minutes between automatic polls (manual poll-now is always available)"},
    // Browser session lock, VAT link, annual report and layout
    {"auto_lock_enabled", "false", "Automatically log out the browser session after a period of inactivity (mouse + keyboard idle). Server-side sessions still expire on their own schedule — this just speeds things up on shared machines."},
    {"auto_lock_minutes", "30", "Minutes of inactivity before the browser session is auto-locked. Min 5, max 240."},
    {"easy_vat_url", "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers", "URL voor de 'Open Belastingdienst'-knop in /eenvoudig-btw.html. Default = de inlog-pagina voor ondernemers (DigiD/eHerkenning-keuze, leidt naar Mijn Belastingdienst Zakelijk waar de BTW-aangifte wordt ingediend)."},
    {"company_size", "klein", "Ondernemingsgrootte voor de jaarrekening: 'klein' (default), 'middelgroot' of 'groot'. Bij middelgroot/groot worden extra paragrafen zoals de continuïteitsverklaring (verplicht volgens Titel 9 BW2) automatisch in de jaarrekening opgenomen."},
    {"ui_density", "comfortable", "UI-dichtheid: 'comfortable' (default, touch-vriendelijke padding) of 'compact' (desktop-modus met denser tabellen, kleinere fonts en op brede schermen 3-koloms form-rows)."},
}};

// Entries are filled by position in the field order of BuiltinBankProfile, and swapping two
// neighbouring numbers still compiles. For "ing" the values read: header 1, date in column 0 as
// "%Y%m%d" (20240315), amount in 6, description in 8, counterparty name in 1, IBAN in 3, no
// reference, unsigned amounts, credit/debit mark in 5. Columns count from 0. In this table each
// profile with amount_is_signed 0 names a credit/debit column and each with 1 has none. The array
// size must match the list: with too few entries the rest are blank and would be seeded with an
// empty id.
const std::array<BuiltinBankProfile, 10> BUILTIN_BANK_PROFILES = {{
    {"camt053", "CAMT.053 (XML)", "Standard XML format, all Dutch banks", ",", 1, 0, "%Y-%m-%d", 1, 2, std::nullopt, std::nullopt, std::nullopt, 1, std::nullopt},
    {"ing", "ING Bank", "Semicolon-separated, date YYYYMMDD, Af/Bij column", ";", 1, 0, "%Y%m%d", 6, 8, 1, 3, std::nullopt, 0, 5},
    {"rabo", "Rabobank", "Comma-separated, signed amounts, no header", ",", 0, 4, "%Y-%m-%d", 6, 18, 9, 8, std::nullopt, 1, std::nullopt},
    {"abn", "ABN AMRO", "Tab-separated, signed amounts", "\t", 1, 0, "%Y%m%d", 6, 7, std::nullopt, 1, std::nullopt, 1, std::nullopt},
    {"knab", "KNAB", "Semicolon-separated, date DD-MM-YYYY, CreditDebit column", ";", 1, 1, "%d-%m-%Y", 4, 9, 6, 5, 14, 0, 3},
    {"sns", "SNS Bank", "Comma-separated, no header, signed amounts", ",", 0, 0, "%d-%m-%Y", 6, 15, 3, 2, std::nullopt, 1, std::nullopt},
    {"asn", "ASN Bank", "Same format as SNS Bank (de Volksbank)", ",", 0, 0, "%d-%m-%Y", 6, 15, 3, 2, std::nullopt, 1, std::nullopt},
    {"triodos", "Triodos Bank", "Comma-separated, Debit/Credit column, date DD-MM-YYYY", ",", 1, 0, "%d-%m-%Y", 2, 7, 4, 5, std::nullopt, 0, 3},
    {"bunq", "bunq", "Comma-separated, signed amounts", ",", 1, 0, "%Y-%m-%d", 5, 1, 3, std::nullopt, std::nullopt, 1, std::nullopt},
    {"regiobank", "RegioBank", "Same format as SNS Bank (de Volksbank)", ",", 0, 0, "%d-%m-%Y", 6, 15, 3, 2, std::nullopt, 1, std::nullopt},
}};
// clang-format on

namespace {

// Keeps an absent column apart from column 0, which is a real position: "ing" has its date there.
// Storing 0 for a missing column would point at the first field of the line.
void bind_optional(SQLite::Statement& stmt, int index, const std::optional<int>& value) {
  if (value) {
    stmt.bind(index, *value);
  } else {
    // The explicit NULL also matters when a prepared statement is used again, because SQLite keeps
    // bound values across a reset. Without it, "rabo", which has no credit/debit column, could
    // inherit the 5 bound for "ing" just before it.
    stmt.bind(index);  // NULL
  }
}

}  // namespace

// Unlike the seeding loops this has no catch, so a caller learns when the company could not be
// written. An id that already exists keeps its stored name, even when another name is passed; this
// cannot be used to rename a company.
void ensure_company(Pool& pool, std::string_view id, std::string_view name) {
  auto conn = pool.acquire();
  auto stmt = conn.cached("INSERT OR IGNORE INTO companies (id, name) VALUES (?1, ?2)");
  // The view is copied into a string for the bind, and SQLite takes its own copy of the text, so
  // the temporary may end with this line.
  stmt->bind(1, std::string(id));
  stmt->bind(2, std::string(name));
  stmt->exec();
}

// No transaction spans the loop, so each insert stands by itself. If the fourth profile fails, the
// first three stay, the remaining ones are not tried, and the next run skips those three and goes
// on from the fourth.
void seed_bank_profiles(Pool& pool) {
  // A failed seed is retried by the next start; readers never depend on it.
  try {
    // Acquired inside the try, so a pool that cannot give a connection is passed over in the same
    // way as a failing insert.
    auto conn = pool.acquire();
    for (const auto& p : BUILTIN_BANK_PROFILES) {
      // Because existing ids are ignored, editing an entry of BUILTIN_BANK_PROFILES reaches new
      // databases only. One that already holds the profile keeps its old columns unless something
      // else updates them. The closing literal 1 marks each row written here as built in.
      auto stmt = conn.cached(
          "INSERT OR IGNORE INTO bank_profiles (id, name, description, delimiter, has_header, date_column, "
          "date_format, amount_column, description_column, counterparty_name_column, counterparty_iban_column, "
          "reference_column, amount_is_signed, credit_debit_column, is_builtin) "
          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,1)");
      // The parameters ?1 to ?14 follow the field order of the struct as well as the column list
      // above. A new field needs its place in all of these, and the numbers after it move up.
      stmt->bind(1, std::string(p.id));
      stmt->bind(2, std::string(p.name));
      stmt->bind(3, std::string(p.description));
      stmt->bind(4, std::string(p.delimiter));
      // For a layout without a header this is 0, as with "rabo", where the first line of the file
      // already holds a booking.
      stmt->bind(5, p.has_header);
      stmt->bind(6, p.date_column);
      stmt->bind(7, std::string(p.date_format));
      stmt->bind(8, p.amount_column);
      stmt->bind(9, p.description_column);
      bind_optional(*stmt, 10, p.counterparty_name_column);
      bind_optional(*stmt, 11, p.counterparty_iban_column);
      // Only "knab" has a value here, 14; for the other nine profiles the column becomes NULL.
      bind_optional(*stmt, 12, p.reference_column);
      // Read together with the next parameter: 1 means the sign is in the amount itself, 0 means
      // the direction comes from the credit/debit column. A profile with 0 and a NULL in parameter
      // 14 would leave the direction of a booking unknown.
      stmt->bind(13, p.amount_is_signed);
      bind_optional(*stmt, 14, p.credit_debit_column);
      stmt->exec();
    }
  } catch (const std::exception&) {
  }
}

// Follows the order of DEFAULT_SETTINGS and stops at the first error, so a setting may be absent
// after a start. Readers that go through get_setting then get the fallback they passed in. If
// company "default" does not exist, the first insert already fails and no setting is written.
void seed_settings(Pool& pool) {
  // As above: the missing rows come at a later start.
  try {
    auto conn = pool.acquire();
    for (const auto& s : DEFAULT_SETTINGS) {
      // The rows belong to "default", where get_setting looks when a company has no row of its
      // own, so one row serves all companies without their own value. A value changed by an
      // administrator survives the next start, since its key already exists. For the same reason a
      // new default in the table does not reach a database that has the old one, and neither does
      // a reworded description.
      auto stmt = conn.cached(
          "INSERT OR IGNORE INTO settings (company_id, key, value, description) VALUES ('default', ?1, ?2, ?3)");
      stmt->bind(1, std::string(s.key));
      // The keys that are stored sealed have an empty default, and it may be written as it is:
      // seal_setting_value also leaves an empty value unsealed. A non-empty default for such a key
      // would land in the table as plain text.
      stmt->bind(2, std::string(s.value));
      stmt->bind(3, std::string(s.description));
      stmt->exec();
    }
  } catch (const std::exception&) {
  }
}

}  // namespace morvinta::storage
