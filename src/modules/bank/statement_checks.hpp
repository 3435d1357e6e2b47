#pragma once
// What a statement file says about itself, checked while its lines are
// read: do the lines lead from the opening to the closing balance, is the
// money in the company's currency, can every amount be booked in cents.
// The findings are warnings of the upload's reply; a file that reads is
// never refused for them.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "modules/bank/readers.hpp"

namespace morvinta::bank {

// Not shared between threads.
class StatementChecks {
 public:
  // Each line in file order, with the run it was handed on with.
  void line(std::size_t run, const BankEntry& e);

  // The warnings, statement by statement: each an object with "kind",
  // "statement" (its index in the reply), "message" and the figures.
  // REQUIRES: every line of the file was given to line().
  nlohmann::ordered_json warnings(const StatementHeads& heads, std::string_view company_currency) const;

 private:
  // Lines of one kind of finding: how many, and the first few by position.
  struct Lines {
    std::size_t count = 0;
    std::vector<std::size_t> first;
    std::string first_amount;
    void add(std::size_t entry, const core::Decimal& amount);
  };
  struct Run {
    std::size_t lines = 0;
    core::Decimal total;  // credits less debits
    bool total_overflowed = false;
    Lines sub_cent;
    std::map<std::string, Lines> currencies;  // of the lines that name one
  };
  std::map<std::size_t, Run> runs_;
};

}  // namespace morvinta::bank
