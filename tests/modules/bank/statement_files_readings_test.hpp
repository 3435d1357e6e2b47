#pragma once
// The texts of the statement files that could be read a second way
// (statement_files_readings_test.cpp), for the tests that read them.
#include <string>
#include <vector>

#include "statement_files_test.hpp"

namespace morvinta::bank_test {

// Descriptions long enough to be cut, each of one payment.
const std::vector<std::string>& long_texts();
// An ING business :86: field whose first line of 61 characters cuts its BIC.
extern const std::string kIngBicText;

void add_readings(std::vector<StatementFile>& out);

}  // namespace morvinta::bank_test
