/*
 * Describes the integrations that can be offered, with the form fields each one needs, and turns
 * those descriptions into JSON. Small helpers create a field and adjust it, group helpers assemble
 * the settings that several providers share, and one builder lists the entries. Lookup by kind
 * builds that list afresh and takes one entry out, while the JSON functions work on entries handed
 * to them. Nothing is cached or shared between calls, so a caller may change what it receives
 * without affecting others.
 */
#include "modules/integrations/catalog.hpp"

namespace morvinta::integrations {

namespace {

// Sets the three basic members and leaves the others at the defaults of the struct. The wrappers
// below then change one member each.
ProviderField field(std::string id, std::string label_key, FieldKind kind) {
  ProviderField f;
  f.id = std::move(id);
  f.label_key = std::move(label_key);
  f.kind = kind;
  return f;
}

// Takes the field by value and hands it back, so wrappers can be nested around one another. Their
// nesting order does not matter, as each sets a different member.
ProviderField with_help(ProviderField f, std::string help_key) {
  f.help_key = std::move(help_key);
  return f;
}

ProviderField with_placeholder(ProviderField f, std::string placeholder) {
  f.placeholder = std::move(placeholder);
  return f;
}

// Fields that are not passed through here keep the default of the struct for required.
ProviderField optional_field(ProviderField f) {
  f.required = false;
  return f;
}

ProviderField account(std::string id, std::string label, std::string help) {
  return with_help(field(std::move(id), std::move(label), FieldKind::Account), std::move(help));
}

// The options keep the order in which they are given.
ProviderField select(std::string id, std::string label, std::string help, std::vector<SelectOption> options) {
  auto f = with_help(field(std::move(id), std::move(label), FieldKind::Select), std::move(help));
  f.options = std::move(options);
  return f;
}

// In each pair the first string identifies the choice and the second is the key of its label. The
// two end in the same word, so rename them together.
std::vector<SelectOption> fee_options() {
  return {{"in_booking", "integrations.option.fee_pattern.in_booking"},
          {"separate", "integrations.option.fee_pattern.separate"}};
}

std::vector<SelectOption> confirm_options() {
  return {{"never", "integrations.option.auto_confirm.never"},
          {"green_only", "integrations.option.auto_confirm.green_only"},
          {"always", "integrations.option.auto_confirm.always"}};
}

// The payment providers' configuration, after their own balance account.
std::vector<ProviderField> payment_config(ProviderField balance_account) {
  // The balance account is taken as the caller made it, the next three accounts are marked
  // optional, and the two selects keep the default. With the balance account that makes six
  // fields, in this order.
  return {std::move(balance_account),
          optional_field(account("bank_account_id", "integrations.field.bank_account", "integrations.help.bank_account")),
          optional_field(account("fee_account_id", "integrations.field.fee_account", "integrations.help.fee_account")),
          optional_field(account("default_revenue_account_id", "integrations.field.default_revenue_account",
                                 "integrations.help.default_revenue_account")),
          select("fee_pattern", "integrations.field.fee_pattern", "integrations.help.fee_pattern", fee_options()),
          select("auto_confirm_mode", "integrations.field.auto_confirm_mode", "integrations.help.auto_confirm_mode",
                 confirm_options())};
}

// The accounts both webshops have in common. Each call returns a new vector, so a provider can put
// its own shop address in front without changing the other's list.
std::vector<ProviderField> webshop_accounts() {
  return {account("bank_webshop_account_id", "integrations.field.bank_webshop_account",
                  "integrations.help.bank_webshop_account"),
          account("default_revenue_account_id", "integrations.field.default_revenue_account",
                  "integrations.help.default_revenue_account"),
          account("vat_account_id", "integrations.field.vat_account", "integrations.help.vat_account")};
}

// The payroll identifier, then the nine booking accounts; `with_helps` gives
// five of them the help keys one payroll service's form shows.
std::vector<ProviderField> payroll_config(ProviderField identifier, bool with_helps) {
  std::vector<ProviderField> out{std::move(identifier)};
  // One name produces the field id and its keys: "bruto_loon" gives the id "bruto_loon_account_id"
  // and the label "integrations.payroll.field.bruto_loon". Renaming an entry therefore changes all
  // of them at once. The flag tells whether a help key exists for that name.
  const std::pair<const char*, bool> names[] = {
      {"bruto_loon", true},         {"sociale_lasten_kosten", true},       {"pensioen_kosten", true},
      {"vakantiegeld_kosten", false}, {"loonheffing", true},               {"pensioen_te_betalen", false},
      {"netto_te_betalen", true},   {"vakantiegeld_reservering", false}, {"sociale_lasten_te_betalen", false}};
  for (const auto& [name, help] : names) {
    auto f = field(std::string(name) + "_account_id", std::string("integrations.payroll.field.") + name,
                   FieldKind::Account);
    // Both conditions must hold: "loonheffing" gets "integrations.payroll.help.loonheffing" only
    // if the caller asked for helps, and "vakantiegeld_kosten" gets none either way.
    if (with_helps && help) f.help_key = std::string("integrations.payroll.help.") + name;
    out.push_back(std::move(f));
  }
  return out;
}

// Shared by both PSD2 bank entries, so a change here shows up in each of them.
ProviderField redirect_uri() {
  return with_placeholder(with_help(field("redirect_uri", "integrations.field.redirect_uri", FieldKind::Url),
                                    "integrations.help.psd2_redirect_uri"),
                          "https://boekhouding.example.nl/oauth/callback");
}

// The switch has no default, so compilers that check enum switches can point out a category added
// without a text. The return after it serves values outside the enumerators.
const char* category_text(CatalogCategory c) {
  switch (c) {
    case CatalogCategory::Payment: return "payment";
    case CatalogCategory::Psd2Bank: return "psd2_bank";
    case CatalogCategory::Webshop: return "webshop";
    case CatalogCategory::Payroll: return "payroll";
    case CatalogCategory::Crm: return "crm";
  }
  return "payment";
}

}  // namespace

// Built like the category text: every listed status has its own case, and a value outside the
// enumerators falls through to "available".
const char* status_text(CatalogStatus status) {
  switch (status) {
    case CatalogStatus::Available: return "available";
    case CatalogStatus::Beta: return "beta";
    case CatalogStatus::ComingSoon: return "coming_soon";
  }
  return "available";
}

// The order of the entries here is the order of the list that callers get. The braces are
// positional: kind, category, status, sandbox support, credential fields, configuration fields and
// documentation address. The two field lists have the same type, so swapping them would still
// compile.
std::vector<CatalogEntry> build_integration_catalog() {
  using C = CatalogCategory;
  using S = CatalogStatus;
  using K = FieldKind;
  std::vector<CatalogEntry> out;
  out.push_back({"mollie", C::Payment, S::Available, true,
                 {with_placeholder(with_help(field("api_key", "integrations.field.api_key", K::Password),
                                             "integrations.help.mollie_api_key"),
                                   "test_... / live_...")},
                 payment_config(account("bank_mollie_account_id", "integrations.field.bank_mollie_account",
                                        "integrations.help.bank_mollie_account")),
                 "https://docs.mollie.com/reference/overview"});
  // The webhook secret is the only credential in the catalogue marked optional; the secret key
  // beside it is not.
  out.push_back({"stripe", C::Payment, S::Available, true,
                 {with_placeholder(with_help(field("secret_key", "integrations.field.secret_key", K::Password),
                                             "integrations.help.stripe_secret_key"),
                                   "sk_test_... / sk_live_..."),
                  optional_field(with_placeholder(
                      with_help(field("webhook_secret", "integrations.field.webhook_secret", K::Password),
                                "integrations.help.stripe_webhook_secret"),
                      "whsec_..."))},
                 payment_config(account("bank_stripe_account_id", "integrations.stripe.field.bank_stripe_account",
                                        "integrations.stripe.help.bank_stripe_account")),
                 "https://docs.stripe.com/api"});
  // The bank connections ask for no booking accounts, only for the redirect address.
  out.push_back({"tink", C::Psd2Bank, S::Beta, true,
                 {field("client_id", "integrations.field.client_id", K::Text),
                  field("client_secret", "integrations.field.client_secret", K::Password)},
                 {redirect_uri()},
                 "https://docs.tink.com/api"});
  out.push_back({"yapily", C::Psd2Bank, S::Beta, true,
                 {field("application_id", "integrations.field.application_id", K::Text),
                  field("application_secret", "integrations.field.application_secret", K::Password)},
                 {redirect_uri()},
                 "https://docs.yapily.com/api/reference"});
  auto woo_config = webshop_accounts();
  // Inserted at the front, so the shop address comes before the three accounts and the form has
  // four settings in all.
  woo_config.insert(woo_config.begin(),
                    with_placeholder(field("shop_url", "integrations.field.shop_url", K::Url), "https://mijnwinkel.nl"));
  out.push_back({"woocommerce", C::Webshop, S::Available, false,
                 {with_placeholder(field("consumer_key", "integrations.field.consumer_key", K::Password), "ck_..."),
                  with_placeholder(field("consumer_secret", "integrations.field.consumer_secret", K::Password),
                                   "cs_...")},
                 std::move(woo_config), "https://woocommerce.github.io/woocommerce-rest-api-docs/"});
  // A second call rather than a reuse of the earlier vector, which has been moved into its entry
  // and can no longer be relied on.
  auto shopify_config = webshop_accounts();
  // A text field instead of a URL field, in line with its placeholder, which is a bare host name
  // without a scheme.
  shopify_config.insert(shopify_config.begin(),
                        with_placeholder(with_help(field("shop_domain", "integrations.field.shop_domain", K::Text),
                                                   "integrations.help.shopify_shop_domain"),
                                         "mijnwinkel.myshopify.com"));
  out.push_back({"shopify", C::Webshop, S::Available, false,
                 {with_placeholder(field("access_token", "integrations.field.access_token", K::Password),
                                   "shpat_...")},
                 std::move(shopify_config), "https://shopify.dev/docs/api/admin-rest/2024-07/resources/order"});
  // The only payroll entry that passes true and so gets the help keys. Its settings are the
  // identifier followed by the nine accounts, ten fields in all.
  out.push_back({"loket", C::Payroll, S::Beta, false,
                 {field("api_key", "integrations.field.api_key", K::Password)},
                 payroll_config(with_help(field("salary_administration_id", "integrations.field.salary_administration_id",
                                                K::Text),
                                          "integrations.help.salary_administration_id"),
                                true),
                 "https://developer.loket.nl/"});
  out.push_back({"nmbrs", C::Payroll, S::Beta, false,
                 {field("username", "integrations.field.username", K::Email),
                  field("token", "integrations.field.token", K::Password)},
                 payroll_config(with_help(field("company_id", "integrations.nmbrs.field.company_id", K::Text),
                                          "integrations.nmbrs.help.company_id"),
                                false),
                 "https://api.nmbrs.nl/soap/v3/"});
  // Shares the id "company_id" with the entry before it but has its own label and help keys, so
  // the two forms can word the same setting differently.
  out.push_back({"employes", C::Payroll, S::Beta, false,
                 {field("api_key", "integrations.field.api_key", K::Password)},
                 payroll_config(with_help(field("company_id", "integrations.employes.field.company_id", K::Text),
                                          "integrations.employes.help.company_id"),
                                false),
                 "https://developer.employes.nl/"});
  out.push_back({"pipedrive", C::Crm, S::Available, false,
                 {with_placeholder(with_help(field("api_token", "integrations.field.api_token", K::Password),
                                             "integrations.help.pipedrive_api_token"),
                                   "Pipedrive API-token")},
                 {with_placeholder(with_help(field("company_domain", "integrations.field.company_domain", K::Text),
                                             "integrations.help.pipedrive_company_domain"),
                                   "uwbedrijf")},
                 "https://developers.pipedrive.com/docs/api/v1/Organizations"});
  // The empty braces are the configuration list; they must stay, because the documentation address
  // is matched by position.
  out.push_back({"hubspot", C::Crm, S::Available, false,
                 {with_placeholder(with_help(field("access_token", "integrations.field.access_token", K::Password),
                                             "integrations.help.hubspot_access_token"),
                                   "pat-eu1-...")},
                 {},
                 "https://developers.hubspot.com/docs/api/crm/companies"});
  // Listed although its status is coming soon. Nothing in this lookup or in the JSON functions
  // filters on status, so whoever uses the catalogue must check it.
  out.push_back({"twinfield", C::Payroll, S::ComingSoon, true,
                 {field("client_id", "integrations.field.client_id", K::Text),
                  field("client_secret", "integrations.field.client_secret", K::Password)},
                 {},
                 "https://accounting.twinfield.com/webservices/documentation/"});
  return out;
}

// Compares the whole kind exactly, so "stripe" is found while "Stripe" gives an empty optional.
// Every call builds the full catalogue first; to look up many kinds, build it once and search
// that.
std::optional<CatalogEntry> find_catalog_entry(std::string_view kind) {
  for (auto& entry : build_integration_catalog()) {
    // Moving out is fine here: the vector is a temporary that lives until the loop ends, and
    // nobody else sees the emptied entry.
    if (entry.kind == kind) return std::move(entry);
  }
  return std::nullopt;
}

Json catalog_entry_to_json(const CatalogEntry& entry) {
  Json out = Json::object();
  out["kind"] = std::string(entry.kind);
  out["label_key"] = entry.label_key();
  out["description_key"] = entry.description_key();
  out["category"] = category_text(entry.category);
  out["status"] = status_text(entry.status);
  out["supports_sandbox"] = entry.supports_sandbox;
  // Starts as an explicit array, so that an entry without fields yields an empty list. The same
  // goes for the configuration below.
  Json credentials = Json::array();
  for (const auto& f : entry.credential_fields) credentials.push_back(provider_field_to_json(f));
  out["credential_fields"] = std::move(credentials);
  Json config = Json::array();
  for (const auto& f : entry.config_fields) config.push_back(provider_field_to_json(f));
  out["config_fields"] = std::move(config);
  // The key is present in either case, with null when the entry has no address, so a reader need
  // not test for a missing key.
  out["docs_url"] = entry.docs_url ? Json(std::string(*entry.docs_url)) : Json(nullptr);
  return out;
}

// The output follows the catalogue and not the set. With "stripe" and "loket" in the catalogue and
// only "stripe" registered, both appear, flagged true and false. A registered kind that the
// catalogue lacks is left out without an error.
Json catalog_with_registry_flag(const std::vector<CatalogEntry>& catalog, const std::set<std::string>& registered) {
  Json out = Json::array();
  for (const auto& entry : catalog) {
    Json item = catalog_entry_to_json(entry);
    // Added here and not in the shared conversion, since an entry by itself does not know what is
    // registered.
    item["in_registry"] = registered.count(std::string(entry.kind)) != 0;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace morvinta::integrations
