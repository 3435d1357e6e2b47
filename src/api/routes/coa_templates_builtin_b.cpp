// The built-in chart templates, part two: the documents as shipped,
// compiled in; the catalogue reads them on every request.
#include "api/routes/coa_templates_builtin.hpp"

namespace morvinta::api::routes::coa_templates {

// Hands out the same table on every call, by const reference, so callers share it and cannot
// change it. The five entries run schema.json, transport.json, verhuur.json, zorg.json,
// zzp-dienst.json; keep a new one in its alphabetical place, because the header promises ascending
// file names, and update the count given there. The first entry is a JSON schema rather than a
// template: its top level has no "id", "accounts" or "journals" of its own, so code that walks the
// table must tell it apart, for instance by name. Nothing here parses the documents, so a JSON
// mistake compiles and shows up only when a reader parses the text.
const std::vector<TemplateFile>& builtin_template_files_b() {
  // Built once, on the first call; the language makes that initialisation thread-safe. Both fields
  // are views of string literals, so no JSON text is copied. Each raw literal starts right at its
  // opening brace and ends with a newline; quotes and parentheses such as "(para)medische" need no
  // escaping, and only the sequence )json" would end it early. A template's file name is its "id"
  // plus ".json", so "zorg" sits in zorg.json, and the two must change together. Account ids stay
  // quoted, as a number would lose the leading zero of "04000". The schema forbids undeclared
  // properties, so a new template field must be declared there too.
  static const std::vector<TemplateFile> files = {
      {"schema.json", R"json({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "title": "Morvinta Branche-template",
  "description": "Beschrijft een branche-template die een gebruiker tijdens de setup kan kiezen. Templates worden gelezen uit de ingebouwde map en uit {data_dir}/templates/ (lokaal toegevoegd, optioneel). Forward-compat: nieuwe velden mogen worden toegevoegd zonder bestaande templates te breken; alle nieuwe velden moeten optioneel zijn.",
  "type": "object",
  "required": [
    "schema_version",
    "id",
    "name",
    "description",
    "country",
    "accounts",
    "journals"
  ],
  "additionalProperties": false,
  "properties": {
    "schema_version": {
      "type": "string",
      "enum": [
        "1.0"
      ],
      "description": "Versie van dit schema waaraan de template voldoet. v1.0 = initiële versie van v0.48.0."
    },
    "id": {
      "type": "string",
      "pattern": "^[a-z][a-z0-9-]*$",
      "description": "Unieke identifier (kebab-case). Wordt gebruikt als bestandsnaam zonder .json en als URL-segment."
    },
    "name": {
      "$ref": "#/$defs/i18nString",
      "description": "Korte titel, getoond in de setup-wizard. Multilingual."
    },
    "description": {
      "$ref": "#/$defs/i18nString",
      "description": "Eén-zinnige uitleg voor wie deze template gemaakt is. Multilingual."
    },
    "icon": {
      "type": "string",
      "maxLength": 8,
      "description": "Emoji of korte string ter visuele herkenning in de setup-wizard."
    },
    "country": {
      "type": "string",
      "pattern": "^[A-Z]{2}$",
      "description": "ISO-3166-1 alpha-2 land-code. v1: alleen NL."
    },
    "tax_year_min": {
      "type": "integer",
      "minimum": 2000,
      "maximum": 2100,
      "description": "Vroegste belastingjaar waarvoor deze template geldig is. Bij BTW-tariefwijzigingen kan een oude template afgekeurd worden voor nieuwe administraties."
    },
    "branches": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "description": "Trefwoorden waarop de template gevonden kan worden in de setup-wizard's zoekveld (free-text, niet-i18n)."
    },
    "accounts": {
      "type": "array",
      "minItems": 1,
      "items": {
        "$ref": "#/$defs/account"
      },
      "description": "Rekeningschema dat bij toepassen wordt aangemaakt. IDs moeten uniek zijn binnen de template."
    },
    "journals": {
      "type": "array",
      "minItems": 1,
      "items": {
        "$ref": "#/$defs/journal"
      },
      "description": "Dagboeken die bij toepassen worden aangemaakt. INKOOP, VERKOOP, BANK en MEMO zijn praktisch altijd nodig."
    },
    "default_widgets": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "description": "Voorgestelde dashboard-widgets. Optioneel: als afwezig, valt de gebruiker terug op de globale default. IDs moeten matchen met index.html's `allWidgets`."
    },
    "extends": {
      "type": [
        "string",
        "null"
      ],
      "description": "Toekomstig: id van een andere template waarop deze voortbouwt (de accounts/journals worden dan gemerged). v1.0: altijd null."
    }
  },
  "$defs": {
    "i18nString": {
      "type": "object",
      "required": [
        "nl"
      ],
      "properties": {
        "nl": {
          "type": "string",
          "minLength": 1
        },
        "en": {
          "type": "string"
        },
        "de": {
          "type": "string"
        },
        "fr": {
          "type": "string"
        }
      },
      "additionalProperties": false,
      "description": "Multilingual string. NL is verplicht, EN aanbevolen. Andere talen optioneel; missing fallback naar EN, dan NL."
    },
    "account": {
      "type": "object",
      "required": [
        "id",
        "description",
        "account_type"
      ],
      "additionalProperties": false,
      "properties": {
        "id": {
          "type": "string",
          "pattern": "^[0-9]{2,8}$",
          "description": "Rekeningnummer. NL-conventie: 4-5 cijfers."
        },
        "description": {
          "$ref": "#/$defs/i18nString"
        },
        "account_type": {
          "type": "string",
          "enum": [
            "Balance",
            "ProfitLoss"
          ],
          "description": "Balans-rekening of W&V-rekening, zoals het grootboek die kent."
        },
        "default_vat_code": {
          "type": [
            "string",
            "null"
          ],
          "description": "Suggestie-BTW-code voor boekingen op deze rekening. Conventie: '21in'/'21uit'/'9in'/'9uit'/'0in'/'0uit'/'verlegd'/null."
        },
        "rgs_code": {
          "type": [
            "string",
            "null"
          ],
          "description": "Optionele koppeling met de NL Referentie GrootboekSchema (RGS) voor cross-template-vergelijking en accountants-handoff."
        },
        "category": {
          "type": [
            "string",
            "null"
          ],
          "description": "Hoog-niveau-bucket voor de UI-picker. Bv. 'Liquide middelen', 'Voorraad', 'Kosten — Voertuig'. Vrije tekst, NL."
        }
      }
    },
    "journal": {
      "type": "object",
      "required": [
        "id",
        "description",
        "journal_type"
      ],
      "additionalProperties": false,
      "properties": {
        "id": {
          "type": "string",
          "pattern": "^[A-Z][A-Z0-9_]*$"
        },
        "description": {
          "type": "string"
        },
        "journal_type": {
          "type": "string",
          "enum": [
            "Opening",
            "Purchase",
            "Sales",
            "Bank",
            "Cash",
            "Memorial"
          ],
          "description": "Het dagboektype, zoals de administratie die kent."
        }
      }
    }
  }
}
)json"},
      {"transport.json", R"json({
  "schema_version": "1.0",
  "id": "transport",
  "name": { "nl": "Transport / chauffeur", "en": "Transport / driver", "de": "Transport / Fahrer", "fr": "Transport / chauffeur" },
  "description": { "nl": "Voor transporteurs, koeriers, taxi's en pakketbezorgers. Voertuigkosten centraal: brandstof, onderhoud, verzekering, leasing. Ook tol, parkeren en wegenbelasting.", "en": "For transporters, couriers, taxis and parcel delivery. Vehicle costs central: fuel, maintenance, insurance, leasing. Plus toll, parking and road tax." },
  "icon": "🚚",
  "country": "NL",
  "tax_year_min": 2024,
  "branches": ["transport", "chauffeur", "koerier", "taxi", "vrachtwagen", "bezorging"],
  "extends": null,
  "accounts": [
    { "id": "04000", "description": {"nl": "Vervoermiddelen"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "04100", "description": {"nl": "Afschrijving vervoermiddelen"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "10000", "description": {"nl": "Kas"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "11000", "description": {"nl": "Bank"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "12000", "description": {"nl": "Kruisposten"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "13000", "description": {"nl": "Debiteuren"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "15010", "description": {"nl": "BTW af te dragen hoog"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15200", "description": {"nl": "BTW voorbelasting hoog"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15690", "description": {"nl": "BTW af te dragen / te vorderen"}, "account_type": "Balance", "category": "BTW" },
    { "id": "16000", "description": {"nl": "Crediteuren"}, "account_type": "Balance", "category": "Schulden kort" },
    { "id": "20000", "description": {"nl": "Eigen vermogen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "21000", "description": {"nl": "Privé-opnamen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "22000", "description": {"nl": "Privé-stortingen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "25000", "description": {"nl": "Lening / financiering voertuig"}, "account_type": "Balance", "category": "Schulden lang" },
    { "id": "99997", "description": {"nl": "Resultaat vorige boekjaren"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "99998", "description": {"nl": "Resultaat lopend jaar"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "44100", "description": {"nl": "Brandstof"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44150", "description": {"nl": "AdBlue / smeermiddelen"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44200", "description": {"nl": "Onderhoud en reparaties"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44210", "description": {"nl": "Banden"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44220", "description": {"nl": "APK en keuringen"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44300", "description": {"nl": "Wegenbelasting (MRB)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Voertuig" },
    { "id": "44400", "description": {"nl": "Verzekering voertuig"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Voertuig" },
    { "id": "44500", "description": {"nl": "Leasing / huur voertuig"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44600", "description": {"nl": "Tol en kilometerheffing"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44650", "description": {"nl": "Veerdiensten"}, "account_type": "ProfitLoss", "default_vat_code": "9in", "category": "Kosten — Voertuig" },
    { "id": "44700", "description": {"nl": "Parkeren"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "44800", "description": {"nl": "Boetes (niet-aftrekbaar)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Voertuig" },
    { "id": "44900", "description": {"nl": "Stalling / chauffeursverblijf"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Voertuig" },
    { "id": "45100", "description": {"nl": "Telefoon en mobiel"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Communicatie" },
    { "id": "45150", "description": {"nl": "Boordcomputer / tachograaf-abonnement"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Communicatie" },
    { "id": "47100", "description": {"nl": "Accountantskosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47200", "description": {"nl": "Verzekeringen (algemeen)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47300", "description": {"nl": "Vergunningen / lidmaatschappen TLN"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47600", "description": {"nl": "Inhuur chauffeurs"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Inhuur" },
    { "id": "47990", "description": {"nl": "Overige kosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "48000", "description": {"nl": "Afschrijvingskosten"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Afschrijvingen" },
    { "id": "49000", "description": {"nl": "Rentelasten / financiering"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Financieel" },
    { "id": "80000", "description": {"nl": "Omzet vervoer binnenland"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" },
    { "id": "80003", "description": {"nl": "Omzet vervoer EU"}, "account_type": "ProfitLoss", "default_vat_code": "0uit", "category": "Omzet" },
    { "id": "80004", "description": {"nl": "Omzet vervoer export"}, "account_type": "ProfitLoss", "default_vat_code": "0uit", "category": "Omzet" },
    { "id": "80050", "description": {"nl": "Doorberekende kosten (tol, brandstof)"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" }
  ],
  "journals": [
    { "id": "INKOOP", "description": "Inkoop", "journal_type": "Purchase" },
    { "id": "VERKOOP", "description": "Verkoop", "journal_type": "Sales" },
    { "id": "BANK", "description": "Bank", "journal_type": "Bank" },
    { "id": "MEMO", "description": "Memoriaal", "journal_type": "Memorial" }
  ],
  "default_widgets": ["stats", "missing-bookings", "liquidity-forecast", "monthly-trend", "quick-actions"]
}
)json"},
      {"verhuur.json", R"json({
  "schema_version": "1.0",
  "id": "verhuur",
  "name": { "nl": "Vastgoed-verhuur", "en": "Real estate rental", "de": "Immobilienvermietung", "fr": "Location immobilière" },
  "description": { "nl": "Voor verhuur van woningen en bedrijfsruimten. Belangrijk: woninghuur is BTW-vrijgesteld, bedrijfsruimte kan met opt-in 21% BTW worden verhuurd. OZB, onderhoud, hypotheekrente en groot onderhoud (afschrijving).", "en": "For rental of homes and commercial space. Important: residential rent is VAT-exempt, commercial space can be rented with opt-in 21% VAT. Property tax, maintenance, mortgage interest and major maintenance (depreciation)." },
  "icon": "🏘️",
  "country": "NL",
  "tax_year_min": 2024,
  "branches": ["verhuur", "vastgoed", "woningverhuur", "bedrijfsruimte", "real estate"],
  "extends": null,
  "accounts": [
    { "id": "01000", "description": {"nl": "Onroerend goed (woning)"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "01100", "description": {"nl": "Afschrijving onroerend goed"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "01200", "description": {"nl": "Verbeteringen / groot onderhoud"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "01300", "description": {"nl": "Afschrijving verbeteringen"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "10000", "description": {"nl": "Kas"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "11000", "description": {"nl": "Bank"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "12000", "description": {"nl": "Kruisposten"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "13000", "description": {"nl": "Debiteuren / huurders"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "13100", "description": {"nl": "Voorziening huurachterstand"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "13200", "description": {"nl": "Borgsommen huurders"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "15010", "description": {"nl": "BTW af te dragen hoog"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15200", "description": {"nl": "BTW voorbelasting hoog"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15690", "description": {"nl": "BTW af te dragen / te vorderen"}, "account_type": "Balance", "category": "BTW" },
    { "id": "16000", "description": {"nl": "Crediteuren"}, "account_type": "Balance", "category": "Schulden kort" },
    { "id": "17000", "description": {"nl": "Vooruit ontvangen huur"}, "account_type": "Balance", "category": "Schulden kort" },
    { "id": "17500", "description": {"nl": "Borg ontvangen van huurder"}, "account_type": "Balance", "category": "Schulden kort" },
    { "id": "20000", "description": {"nl": "Eigen vermogen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "21000", "description": {"nl": "Privé-opnamen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "22000", "description": {"nl": "Privé-stortingen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "25000", "description": {"nl": "Hypothecaire lening"}, "account_type": "Balance", "category": "Schulden lang" },
    { "id": "99997", "description": {"nl": "Resultaat vorige boekjaren"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "99998", "description": {"nl": "Resultaat lopend jaar"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "43000", "description": {"nl": "OZB en eigenaarsheffingen"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Vastgoed" },
    { "id": "43100", "description": {"nl": "Onderhoud klein"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Vastgoed" },
    { "id": "43150", "description": {"nl": "Onderhoud tuin / buitenruimte"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Vastgoed" },
    { "id": "43200", "description": {"nl": "Energie en water (eigenaarsdeel)"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Vastgoed" },
    { "id": "43300", "description": {"nl": "Verzekering opstal"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Vastgoed" },
    { "id": "43400", "description": {"nl": "VvE-bijdragen"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Vastgoed" },
    { "id": "43500", "description": {"nl": "Beheerskosten / makelaar"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Vastgoed" },
    { "id": "47100", "description": {"nl": "Accountantskosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47200", "description": {"nl": "Verzekeringen (overig)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47300", "description": {"nl": "Juridische kosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47820", "description": {"nl": "Afgeschreven huurachterstand"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47990", "description": {"nl": "Overige kosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "48000", "description": {"nl": "Afschrijvingskosten gebouw"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Afschrijvingen" },
    { "id": "49000", "description": {"nl": "Hypotheekrente"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Financieel" },
    { "id": "80000", "description": {"nl": "Huuropbrengst woningen (vrijgesteld)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Omzet" },
    { "id": "80010", "description": {"nl": "Huuropbrengst bedrijfsruimte (21%)"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" },
    { "id": "80020", "description": {"nl": "Servicekosten doorbelast"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" },
    { "id": "80100", "description": {"nl": "Verhuur kortdurend (vakantie, max 6 mnd)"}, "account_type": "ProfitLoss", "default_vat_code": "9uit", "category": "Omzet" }
  ],
  "journals": [
    { "id": "INKOOP", "description": "Inkoop / kosten", "journal_type": "Purchase" },
    { "id": "VERKOOP", "description": "Huurfacturatie", "journal_type": "Sales" },
    { "id": "BANK", "description": "Bank", "journal_type": "Bank" },
    { "id": "MEMO", "description": "Memoriaal", "journal_type": "Memorial" }
  ],
  "default_widgets": ["stats", "missing-bookings", "top-debtors", "liquidity-forecast", "quick-actions"]
}
)json"},
      {"zorg.json", R"json({
  "schema_version": "1.0",
  "id": "zorg",
  "name": { "nl": "Zorgverlener (BTW-vrijgesteld)", "en": "Healthcare provider (VAT-exempt)", "de": "Gesundheitsdienstleister (USt-befreit)", "fr": "Professionnel de santé (exonéré de TVA)" },
  "description": { "nl": "Voor (para)medische zorgverleners die onder de medische BTW-vrijstelling vallen: huisartsen, fysiotherapeuten, psychologen, tandartsen, mondhygiënisten. Geen BTW op omzet; voorbelasting op kosten meestal niet aftrekbaar.", "en": "For medical and paramedical providers under the VAT exemption: GPs, physiotherapists, psychologists, dentists, dental hygienists. No VAT on revenue; input VAT on costs typically non-deductible." },
  "icon": "🩺",
  "country": "NL",
  "tax_year_min": 2024,
  "branches": ["zorg", "huisarts", "fysio", "psycholoog", "tandarts", "mondhygiënist", "logopedist", "diëtist"],
  "extends": null,
  "accounts": [
    { "id": "02000", "description": {"nl": "Inventaris en apparatuur"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "02100", "description": {"nl": "Afschrijving inventaris"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "10000", "description": {"nl": "Kas"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "11000", "description": {"nl": "Bank"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "12000", "description": {"nl": "Kruisposten"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "13000", "description": {"nl": "Debiteuren / patiënten"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "13100", "description": {"nl": "Vorderingen op zorgverzekeraars"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "16000", "description": {"nl": "Crediteuren"}, "account_type": "Balance", "category": "Schulden kort" },
    { "id": "20000", "description": {"nl": "Eigen vermogen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "21000", "description": {"nl": "Privé-opnamen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "22000", "description": {"nl": "Privé-stortingen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "99997", "description": {"nl": "Resultaat vorige boekjaren"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "99998", "description": {"nl": "Resultaat lopend jaar"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "40000", "description": {"nl": "Inkoop medische verbruiksgoederen"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Inkoop" },
    { "id": "40100", "description": {"nl": "Inkoop niet-medische goederen"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Inkoop" },
    { "id": "43100", "description": {"nl": "Huur praktijkruimte"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Huisvesting" },
    { "id": "43200", "description": {"nl": "Energie en water"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Huisvesting" },
    { "id": "43300", "description": {"nl": "Schoonmaak"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Huisvesting" },
    { "id": "44100", "description": {"nl": "Reiskosten zakelijk"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Reizen" },
    { "id": "45100", "description": {"nl": "Telefoon en internet"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Kantoor" },
    { "id": "45200", "description": {"nl": "Kantoorbenodigdheden"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Kantoor" },
    { "id": "45400", "description": {"nl": "Praktijksoftware (EPD)"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Software" },
    { "id": "45500", "description": {"nl": "Bij- en nascholing"}, "account_type": "ProfitLoss", "default_vat_code": "9in", "category": "Kosten — Opleiding" },
    { "id": "45550", "description": {"nl": "Vakliteratuur"}, "account_type": "ProfitLoss", "default_vat_code": "9in", "category": "Kosten — Opleiding" },
    { "id": "45600", "description": {"nl": "Supervisie / intervisie"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Opleiding" },
    { "id": "45700", "description": {"nl": "Beroeps­registratie (BIG / kwaliteitsregister)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47100", "description": {"nl": "Accountantskosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47200", "description": {"nl": "Beroepsaansprakelijkheidsverzekering"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47210", "description": {"nl": "AOV / inkomensverzekering"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47300", "description": {"nl": "Lidmaatschap beroepsvereniging"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47990", "description": {"nl": "Overige kosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "48000", "description": {"nl": "Afschrijvingskosten"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Afschrijvingen" },
    { "id": "80000", "description": {"nl": "Omzet zorg (BTW-vrijgesteld)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Omzet" },
    { "id": "80010", "description": {"nl": "Omzet niet-medisch (21%)"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" },
    { "id": "80020", "description": {"nl": "No-show / verzuim­tarief"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Omzet" },
    { "id": "85000", "description": {"nl": "Overige opbrengsten"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Omzet" }
  ],
  "journals": [
    { "id": "INKOOP", "description": "Inkoop", "journal_type": "Purchase" },
    { "id": "VERKOOP", "description": "Verkoop / facturatie", "journal_type": "Sales" },
    { "id": "BANK", "description": "Bank", "journal_type": "Bank" },
    { "id": "MEMO", "description": "Memoriaal", "journal_type": "Memorial" }
  ],
  "default_widgets": ["stats", "missing-bookings", "monthly-trend", "liquidity-forecast", "quick-actions"]
}
)json"},
      {"zzp-dienst.json", R"json({
  "schema_version": "1.0",
  "id": "zzp-dienst",
  "name": { "nl": "ZZP Dienstverlening", "en": "Self-employed services", "de": "Selbstständige Dienstleistung", "fr": "Indépendant — services" },
  "description": { "nl": "Voor ZZP'ers in dienstverlening: programmeurs, consultants, marketeers, coaches, freelance specialisten. Geen voorraad, eenvoudig schema, focus op tijdsregistratie en facturatie.", "en": "For self-employed service providers: programmers, consultants, marketers, coaches, freelance specialists. No inventory, simple chart, focus on time tracking and invoicing." },
  "icon": "💻",
  "country": "NL",
  "tax_year_min": 2024,
  "branches": ["zzp", "consultant", "programmeur", "developer", "marketeer", "coach", "freelance", "dienstverlening"],
  "extends": null,
  "accounts": [
    { "id": "02000", "description": {"nl": "Inventaris en hardware"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "02100", "description": {"nl": "Afschrijving inventaris en hardware"}, "account_type": "Balance", "category": "Vaste activa" },
    { "id": "10000", "description": {"nl": "Kas"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "11000", "description": {"nl": "Bank"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "11100", "description": {"nl": "Spaarrekening"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "12000", "description": {"nl": "Kruisposten"}, "account_type": "Balance", "category": "Liquide middelen" },
    { "id": "13000", "description": {"nl": "Debiteuren"}, "account_type": "Balance", "category": "Vorderingen" },
    { "id": "15010", "description": {"nl": "BTW af te dragen hoog"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15200", "description": {"nl": "BTW voorbelasting hoog"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15620", "description": {"nl": "BTW verlegd binnenland"}, "account_type": "Balance", "category": "BTW" },
    { "id": "15690", "description": {"nl": "BTW af te dragen / te vorderen"}, "account_type": "Balance", "category": "BTW" },
    { "id": "16000", "description": {"nl": "Crediteuren"}, "account_type": "Balance", "category": "Schulden kort" },
    { "id": "20000", "description": {"nl": "Eigen vermogen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "21000", "description": {"nl": "Privé-opnamen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "22000", "description": {"nl": "Privé-stortingen"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "99997", "description": {"nl": "Resultaat vorige boekjaren"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "99998", "description": {"nl": "Resultaat lopend jaar"}, "account_type": "Balance", "category": "Eigen vermogen" },
    { "id": "44100", "description": {"nl": "Reiskosten zakelijk (auto / OV)"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Reizen" },
    { "id": "44300", "description": {"nl": "Parkeren en tol"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Reizen" },
    { "id": "45100", "description": {"nl": "Telefoon en internet"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Kantoor" },
    { "id": "45200", "description": {"nl": "Kantoorbenodigdheden"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Kantoor" },
    { "id": "45400", "description": {"nl": "Software-abonnementen (SaaS)"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Software" },
    { "id": "45410", "description": {"nl": "Hosting en domeinen"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Software" },
    { "id": "45500", "description": {"nl": "Vakliteratuur en cursussen"}, "account_type": "ProfitLoss", "default_vat_code": "9in", "category": "Kosten — Opleiding" },
    { "id": "45600", "description": {"nl": "Werkruimte thuis"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Huisvesting" },
    { "id": "47100", "description": {"nl": "Accountantskosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47200", "description": {"nl": "Verzekeringen (zakelijk, AOV, beroepsaansprakelijkheid)"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Algemeen" },
    { "id": "47300", "description": {"nl": "Contributies en lidmaatschappen"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47400", "description": {"nl": "Representatiekosten / netwerken"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "47500", "description": {"nl": "Marketing en advertenties"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Marketing" },
    { "id": "47600", "description": {"nl": "Inhuur derden / freelancers"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Inhuur" },
    { "id": "47990", "description": {"nl": "Overige kosten"}, "account_type": "ProfitLoss", "default_vat_code": "21in", "category": "Kosten — Algemeen" },
    { "id": "48000", "description": {"nl": "Afschrijvingskosten"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Afschrijvingen" },
    { "id": "49000", "description": {"nl": "Rentelasten"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Kosten — Financieel" },
    { "id": "80000", "description": {"nl": "Omzet diensten binnenland"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" },
    { "id": "80003", "description": {"nl": "Omzet diensten EU (verlegd)"}, "account_type": "ProfitLoss", "default_vat_code": "0uit", "category": "Omzet" },
    { "id": "80004", "description": {"nl": "Omzet diensten buiten EU"}, "account_type": "ProfitLoss", "default_vat_code": "0uit", "category": "Omzet" },
    { "id": "80050", "description": {"nl": "Doorberekende kosten"}, "account_type": "ProfitLoss", "default_vat_code": "21uit", "category": "Omzet" },
    { "id": "84000", "description": {"nl": "Rente-inkomsten"}, "account_type": "ProfitLoss", "default_vat_code": null, "category": "Opbrengsten financieel" }
  ],
  "journals": [
    { "id": "INKOOP", "description": "Inkoop", "journal_type": "Purchase" },
    { "id": "VERKOOP", "description": "Verkoop", "journal_type": "Sales" },
    { "id": "BANK", "description": "Bank", "journal_type": "Bank" },
    { "id": "MEMO", "description": "Memoriaal", "journal_type": "Memorial" }
  ],
  "default_widgets": ["stats", "missing-bookings", "liquidity-forecast", "monthly-trend", "ob-deadline", "quick-actions"]
}
)json"},
  };
  // Returning a reference to the local is sound because it is static and outlives the call. A
  // caller that copies the vector copies only five pairs of views, not the documents, and those
  // views stay valid because the literals live as long as the program. The vector itself is
  // destroyed at program exit, so destructors of other static objects should not rely on it. The
  // length of a content view counts bytes, not characters: in UTF-8 an accented letter such as the
  // one in "Privé-opnamen" takes more than one.
  return files;
}

}  // namespace morvinta::api::routes::coa_templates
