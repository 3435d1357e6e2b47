#pragma once
// The :86: shapes of the statement file table, and the helpers that write
// a field the way a bank does (shared with the width property test).
#include <string>
#include <vector>

#include "statement_files_test.hpp"

namespace morvinta::bank_test {

// The text cut in lines of `first` characters, then `next` (characters of
// UTF-8, not bytes).
std::vector<std::string> cut_characters(const std::string& text, std::size_t first, std::size_t next);
// The lines as a :86: field, `after_each` (ING's blank) after every line.
std::string field86(const std::vector<std::string>& lines, const std::string& after_each = "");
// The text as a bank writes it that cuts a field's first line after
// `first` characters of text (61: the tag counted in SWIFT's 65; 65: not)
// and every next line after 65.
std::string cut86(const std::string& text, std::size_t first, const std::string& after_each = "");

// A text in Windows-1252 whose bytes hold a valid UTF-8 pair by chance,
// and the text it is.
struct Windows1252Text {
  std::string name;
  std::string bytes;
  std::string text;
};
const std::vector<Windows1252Text>& windows_1252_texts();

void add_shapes(std::vector<StatementFile>& out);

}  // namespace morvinta::bank_test
