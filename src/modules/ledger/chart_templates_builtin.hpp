#pragma once
// The chart templates shipped inside the program (the files of charts/): eleven files (ten
// templates and the schema that documents their format for authors of local
// templates), by file name in ascending order.
#include <string_view>
#include <vector>

namespace morvinta::ledger {

struct TemplateFile {
  std::string_view name;
  std::string_view content;
};

// Generated at build time from the files in charts/.
const std::vector<TemplateFile>& builtin_template_files();

}  // namespace morvinta::ledger
