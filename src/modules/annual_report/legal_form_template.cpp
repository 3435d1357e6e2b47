/*
 * Builds the starting content of an annual report for a Dutch legal form: a list of sections and a
 * set of texts. A form code is looked up in a constant table, whose row supplies the form's own
 * wording and the index of its continuity statement. The sections and the accounting principles
 * are the same for every form. All data is constant and the result is a fresh copy, so a caller
 * may change it freely. The code has to be tested with is_known_legal_form before a template is
 * asked for.
 */
#include "modules/annual_report/legal_form_template.hpp"

#include <array>

namespace morvinta::annual_report {

namespace {

// The wording that differs per form; texts common to all forms stand in their own constants.
struct FormTexts {
  std::string_view code;
  std::string_view name;
  std::string_view business_activity;
  std::string_view profit_destination;
  int continuity;  // index into kContinuity
};

// Chosen by position, each with its own speaker: 0 the directors, 1 the partners, 2 the board of a
// stichting, 3 the board of a vereniging, 4 the sole owner. Add new statements at the end, since
// inserting one earlier would shift the indexes in kForms and give forms another form's statement.
constexpr std::array<std::string_view, 5> kContinuity = {
    "De directie verklaart dat de continuïteit van de onderneming voor ten minste 12 maanden vanaf de datum van "
    "vaststelling van deze jaarrekening is gewaarborgd op basis van de huidige financiële positie en de verwachte "
    "kasstromen. De jaarrekening is opgesteld op basis van de continuïteitsveronderstelling.",
    "De vennoten verklaren dat de continuïteit van de onderneming voor ten minste 12 maanden vanaf de datum van "
    "vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de "
    "continuïteitsveronderstelling.",
    "Het bestuur verklaart dat de continuïteit van de stichting voor ten minste 12 maanden vanaf de datum van "
    "vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de "
    "continuïteitsveronderstelling.",
    "Het bestuur verklaart dat de continuïteit van de vereniging voor ten minste 12 maanden vanaf de datum van "
    "vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de "
    "continuïteitsveronderstelling.",
    "De ondernemer verklaart dat de continuïteit van de onderneming voor ten minste 12 maanden vanaf de datum van "
    "vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is opgesteld op basis van de "
    "continuïteitsveronderstelling.",
};

// Shared by the bv and the nv, whose shareholders' meeting decides on the result.
constexpr std::string_view kShareholders =
    "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.";

// Values go by position: code, name, activity, profit destination, continuity index. The row for
// "stichting" ends in 2 and so gets the board's statement about a stichting. The activity texts
// break off in an ellipsis and are only openings to be completed. The array size is written out,
// so a new form needs it raised as well.
constexpr std::array<FormTexts, 9> kForms = {{
    {"eenmanszaak", "Eenmanszaak", "De onderneming houdt zich bezig met...",
     "Het resultaat komt volledig ten gunste van de ondernemer.", 4},
    {"vof", "Vennootschap onder firma", "De onderneming houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de in de vennootschapsakte vastgelegde winstverdeling tussen de "
     "vennoten.",
     1},
    {"maatschap", "Maatschap", "De maatschap houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de in de maatschapsovereenkomst vastgelegde verdeling tussen de maten.", 1},
    {"cv", "Commanditaire vennootschap", "De onderneming houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de vennootschapsakte tussen beherende en commanditaire vennoten.", 1},
    {"bv", "Besloten vennootschap", "De vennootschap houdt zich bezig met...", kShareholders, 0},
    {"nv", "Naamloze vennootschap", "De vennootschap houdt zich bezig met...", kShareholders, 0},
    {"stichting", "Stichting", "De stichting heeft ten doel...",
     "Het resultaat wordt toegevoegd aan het eigen vermogen van de stichting.", 2},
    {"vereniging", "Vereniging", "De vereniging heeft ten doel...",
     "Het resultaat wordt toegevoegd aan het eigen vermogen van de vereniging.", 3},
    {"cooperatie", "Cooperatie", "De cooperatie houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de statuten tussen de leden.", 0},
}};

// One text with its own headings; the line breaks inside it separate the paragraphs and are part
// of the content.
constexpr std::string_view kValuationPrinciples =
    "Algemeen\nDe jaarrekening is opgesteld in overeenstemming met in Nederland algemeen aanvaarde grondslagen voor "
    "financiele verslaggeving, mede op basis van Titel 9 Boek 2 BW en de Richtlijnen voor de Jaarverslaggeving voor "
    "kleine rechtspersonen.\n\nActiva en passiva worden in het algemeen gewaardeerd tegen de verkrijgings- of "
    "vervaardigingsprijs of de actuele waarde. Indien geen specifieke waarderingsgrondslag is vermeld, vindt "
    "waardering plaats tegen de verkrijgingsprijs.\n\nMateriele vaste activa\nMateriele vaste activa worden "
    "gewaardeerd tegen verkrijgingsprijs verminderd met lineaire afschrijvingen, berekend op basis van de geschatte "
    "economische levensduur.\n\nVorderingen\nVorderingen worden gewaardeerd tegen nominale waarde onder aftrek van "
    "een voorziening voor oninbaarheid.\n\nLiquide middelen\nLiquide middelen worden gewaardeerd tegen nominale "
    "waarde.";

// Describes depreciation as linear and based on the purchase price, in line with the valuation
// text above; a change to one should be matched in the other.
constexpr std::string_view kResultPrinciples =
    "Algemeen\nHet resultaat wordt bepaald als het verschil tussen de opbrengstwaarde van de geleverde prestaties en "
    "de kosten en andere lasten over het jaar. De resultaten op transacties worden verantwoord in het jaar waarin "
    "zij zijn gerealiseerd; verliezen reeds zodra zij voorzienbaar zijn.\n\nNetto-omzet\nOnder netto-omzet wordt "
    "verstaan de opbrengsten uit leveringen van goederen en diensten onder aftrek van kortingen en over de omzet "
    "geheven belastingen.\n\nAfschrijvingen\nDe afschrijvingen op materiele vaste activa zijn berekend op basis van "
    "de verkrijgingsprijs. Afschrijvingen vinden plaats volgens de lineaire methode op basis van de geschatte "
    "economische levensduur.";

// Compares exactly, so "bv" is found and "BV" gives a null pointer. A found pointer refers to the
// constant table and stays valid for the whole run.
const FormTexts* find_form(std::string_view code) {
  for (const auto& form : kForms) {
    if (form.code == code) return &form;
  }
  return nullptr;
}

// Returns 23 sections, grouped by parent and listed in reading order within each group. It takes
// no form code, so every legal form starts with the same layout.
std::vector<TemplateSection> standard_sections() {
  // Fills in the last two values for an ordinary section: false and no formula. Only "Bruto-marge"
  // is written out in full, because it is calculated from the revenue and cost-of-sales groups by
  // the formula it carries.
  const auto plain = [](std::string parent, std::string label, bool detail = false) {
    return TemplateSection{std::move(parent), std::move(label), detail, false, std::nullopt};
  };
  return {
      plain("balance_assets", "Materiele vaste activa", true),
      plain("balance_assets", "Voorraden"),
      plain("balance_assets", "Handelsdebiteuren"),
      plain("balance_assets", "Te vorderen Omzetbelasting"),
      plain("balance_assets", "Overlopende activa"),
      plain("balance_assets", "Liquide middelen", true),
      plain("balance_liabilities", "Eigen vermogen", true),
      plain("balance_liabilities", "Langlopende schulden"),
      plain("balance_liabilities", "Handelscrediteuren"),
      plain("balance_liabilities", "Belastingen en premies sociale verzekeringen"),
      plain("balance_liabilities", "Overige schulden en overlopende passiva"),
      plain("pl_revenue", "Netto-omzet", true),
      plain("pl_cost_of_sales", "Kostprijs van de omzet"),
      TemplateSection{"pl_expenses", "Bruto-marge", false, true, "pl_revenue - pl_cost_of_sales"},
      plain("pl_expenses", "Afschrijvingen"),
      plain("pl_expenses", "Huisvestingskosten"),
      plain("pl_expenses", "Administratie- en advieskosten"),
      plain("pl_expenses", "Kantoorkosten"),
      plain("pl_expenses", "Vervoerskosten"),
      plain("pl_expenses", "Verkoopkosten"),
      plain("pl_expenses", "Algemene kosten"),
      plain("pl_financial", "Financiele baten"),
      plain("pl_financial", "Financiele lasten"),
  };
}

}  // namespace

// Tests against the same table that the template is built from, so a form added there is known
// here at once.
bool is_known_legal_form(std::string_view code) { return find_form(code) != nullptr; }

// Four of the seven texts follow the form: its name, activity, profit destination and continuity
// statement. The other three are equal for all.
AnnualReportTemplate template_for_legal_form(std::string_view code) {
  // The lookup result is dereferenced without a test, so the code must be one that
  // is_known_legal_form accepts.
  const FormTexts& form = *find_form(code);
  AnnualReportTemplate t;
  t.sections = standard_sections();
  // The keys identify the texts to whoever stores or shows them, so renaming one changes the
  // contract. Obligations off the balance sheet start empty, as there is no standard wording for
  // them here.
  t.texts = {
      {"legal_form", std::string(form.name)},
      {"business_activity", std::string(form.business_activity)},
      {"valuation_principles", std::string(kValuationPrinciples)},
      {"result_principles", std::string(kResultPrinciples)},
      {"off_balance_obligations", ""},
      {"profit_destination", std::string(form.profit_destination)},
      {"continuity_statement", std::string(kContinuity[static_cast<std::size_t>(form.continuity)])},
  };
  return t;
}

}  // namespace morvinta::annual_report
