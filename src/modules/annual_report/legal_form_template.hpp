#pragma once
// The standard annual report a company starts from: the same 23 sections
// for every Dutch legal form and seven explanatory texts, four of them
// worded per form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::annual_report {

struct TemplateSection {
  std::string parent;
  std::string label;
  bool show_detail = false;
  bool calculated = false;
  std::optional<std::string> calculated_formula;
};

struct TemplateText {
  std::string key;
  std::string value;
};

struct AnnualReportTemplate {
  std::vector<TemplateSection> sections;
  std::vector<TemplateText> texts;
};

// One of the nine codes, compared exactly: eenmanszaak, vof, maatschap, cv,
// bv, nv, stichting, vereniging, cooperatie.
bool is_known_legal_form(std::string_view code);
// REQUIRES: is_known_legal_form(code).
AnnualReportTemplate template_for_legal_form(std::string_view code);

}  // namespace morvinta::annual_report
