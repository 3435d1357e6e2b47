#pragma once
// The texts of the statement files that could be read a second way
// (statement_files_readings_test.cpp), for the tests that read them.
#include <string>
#include <utility>
#include <vector>

#include "statement_files_test.hpp"

namespace morvinta::bank_test {

// Descriptions long enough to be cut, each of one payment.
const std::vector<std::string>& long_texts();
// An ING business :86: field whose first line of 61 characters cuts its BIC.
extern const std::string kIngBicText;
// Two ING fields of subfields cut at 61 characters after the tag, every line.
extern const std::string kCutAt61Texts[2];

void add_readings(std::vector<StatementFile>& out);

// Names in other scripts ("mt940 names: script name N in UTF-8" and the
// like, N counted from 1), fields whose first line recurs and fields cut
// at widths of their own (statement_files_names_test.cpp).
const std::vector<std::string>& script_names();
// ING's field of a payment "betaling termijn januari", cut at 64 or 66.
extern const std::string kTermijnText;
// The first line "Pinbetaling 1..1 kaartdiensten" of `length` characters.
std::string recurring_first_line(std::size_t length);
// A first line of `length` its sender ended: the recurring one (0) or another (1).
std::string first_line_ended_short(std::size_t length, int which);
// Fields of three lines their sender ended, by how their lines compare
// ("the first two as long", "the first two four apart"), the lines each.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ended_three_lines();
// The later lines of a field "Contributie 2025" beside a first line of 56
// its sender ended, by how they compare ("agreeing on no width", ...).
const std::vector<std::pair<std::string, std::vector<std::string>>>& ended_later_lines();
void add_names_and_recurring(std::vector<StatementFile>& out);
// ING's fields cut at 64 or 66 alone and beside others, an IBAN cut by the
// first line, Knab's labels cut by a line end, a recurring first line in
// padded lines or whole in two statements, lines ended by their sender
// that the variants tool takes for cut, a CAMT.053 declared Windows-1252:
// outside the table.
std::vector<StatementFile> own_width_files();

}  // namespace morvinta::bank_test
