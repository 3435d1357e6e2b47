#pragma once
// The chart templates shipped inside the program: eleven files (ten
// templates and the schema that documents their format for authors of local
// templates), by file name in ascending order.
#include <string_view>
#include <vector>

namespace morvinta::api::routes::coa_templates {

struct TemplateFile {
  std::string_view name;
  std::string_view content;
};

const std::vector<TemplateFile>& builtin_template_files();

// The two halves the table is kept in (to keep each source file small).
const std::vector<TemplateFile>& builtin_template_files_a();
const std::vector<TemplateFile>& builtin_template_files_b();

}  // namespace morvinta::api::routes::coa_templates
