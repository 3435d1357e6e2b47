/*
 * Turns a country code into a JSON profile by searching a table that is built once and kept until
 * the process ends. The code is normalised first; the row found, or a generic one, then goes
 * through the same writer, so known and unknown countries answer with the same keys. The list of
 * countries on offer is drawn from the same table, so a new row appears in both.
 */
#include "modules/settings/country_profiles.hpp"

#include <string>
#include <vector>

#include "core/text.hpp"
#include "core/unicode_case.hpp"

namespace morvinta::settings {

namespace {

struct Profile {
  // Compared with an upper-cased code, so a row written in lower case would never be found.
  const char* code;
  const char* name;
  const char* currency;
  const char* locale;
  const char* tax_module;
  const char* tax_status;
  const char* audit_export;
  const char* audit_status;
  std::vector<const char*> legal_forms;
  const char* preset;
};

const std::vector<Profile>& profiles() {
  static const std::vector<Profile> table = {
      {"NL", "Nederland", "EUR", "nl-NL", "nl_ob", "production", "xaf_3_2", "production",
       {"eenmanszaak", "vof", "maatschap", "cv", "bv", "nv", "stichting", "vereniging", "cooperatie"},
       "nl_decimaalstelsel"},
      {"BE", "België", "EUR", "nl-BE", "be_btw", "planned", "none", "planned",
       {"natuurlijk_persoon", "vof", "bvba", "nv", "vzw"}, "be_mar"},
      {"DE", "Deutschland", "EUR", "de-DE", "de_ustva", "planned", "gobd", "planned",
       {"einzelunternehmer", "gbr", "ohg", "kg", "gmbh", "ug", "ag", "ev"}, "de_skr03"},
      {"FR", "France", "EUR", "fr-FR", "fr_tva", "planned", "fec", "planned",
       {"ei", "eurl", "sarl", "sas", "sasu", "sa", "asso"}, "fr_pcg"},
      {"GB", "United Kingdom", "GBP", "en-GB", "uk_vat", "planned", "none", "planned",
       {"sole_trader", "partnership", "ltd", "plc", "cic"}, "uk_generic"},
      {"US", "United States", "USD", "en-US", "us_sales_tax", "planned", "none", "planned",
       {"sole_proprietor", "partnership", "llc", "s_corp", "c_corp", "non_profit"}, "us_gaap"},
  };
  return table;
}

// Code and name are passed beside the row because the generic row holds neither. The ordered JSON
// type keeps the keys in the order they are set here.
nlohmann::ordered_json profile_json(const std::string& code, const std::string& name, const Profile& p) {
  nlohmann::ordered_json out;
  out["country_code"] = code;
  out["country_name"] = name;
  out["currency"] = p.currency;
  out["locale_default"] = p.locale;
  out["tax_module"] = p.tax_module;
  out["tax_module_status"] = p.tax_status;
  out["audit_export"] = p.audit_export;
  out["audit_export_status"] = p.audit_status;
  // Set before the loop so that a profile without legal forms, such as the generic one, still
  // carries an empty array.
  out["legal_forms"] = nlohmann::ordered_json::array();
  for (const char* form : p.legal_forms) out["legal_forms"].push_back(form);
  out["account_code_preset"] = p.preset;
  return out;
}

}  // namespace

nlohmann::ordered_json build_country_profile(std::string_view code) {
  std::string normalised = core::unicode_upper(core::trim_unicode(code));
  // The alias is tested after trimming and upper-casing: " uk " becomes "UK", then "GB", and finds
  // the United Kingdom.
  if (normalised == "UK") normalised = "GB";
  for (const auto& p : profiles()) {
    if (normalised == p.code) return profile_json(p.code, p.name, p);
  }
  // "ES" has no row, so it answers with code and name "ES", currency "EUR", locale "en-GB" and no
  // tax module.
  static const Profile generic{"", "", "EUR", "en-GB", "none", "none", "none", "none", {}, "generic"};
  return profile_json(normalised, normalised, generic);
}

nlohmann::ordered_json available_countries() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& p : profiles()) {
    // The status shown for a country is that of its tax module, not of its audit export.
    out.push_back({{"code", p.code}, {"name", p.name}, {"status", p.tax_status}});
  }
  return out;
}

}  // namespace morvinta::settings
