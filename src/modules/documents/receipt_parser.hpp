#pragma once
// Reads a receipt's recognised text into date, total, VAT and supplier, and
// checks the VAT against the total. Pure; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "modules/documents/ocr_engines.hpp"

namespace morvinta::documents {

struct VatLine {
  std::uint8_t rate = 0;
  core::Decimal amount;
};

struct ReceiptValidation {
  std::optional<bool> vat_consistent;
  std::vector<std::string> warnings;
};

struct ParsedReceipt {
  std::optional<std::string> date;
  std::optional<core::Decimal> total;
  std::optional<core::Decimal> vat_amount;
  std::optional<std::uint8_t> vat_rate;
  std::vector<VatLine> vat_lines;
  std::optional<core::Decimal> subtotal;
  std::optional<std::string> supplier_guess;
  ReceiptValidation validation;
  std::string raw_text;
};

// `lines` are the positioned lines of the single-image service call; empty
// for every other source.
ParsedReceipt parse_receipt_text(std::string_view text, const std::vector<OcrLine>& lines);
ReceiptValidation validate_receipt(const ParsedReceipt& receipt);

std::optional<core::Decimal> find_last_amount(std::string_view text);
std::optional<std::uint8_t> find_vat_rate_percent(std::string_view text);
// `lower` is already lower-cased.
bool contains_vat_keyword(std::string_view lower);
std::optional<std::pair<std::uint32_t, std::size_t>> read_number_at(std::string_view text, std::size_t pos,
                                                                    std::size_t min_digits, std::size_t max_digits);

nlohmann::ordered_json serialize_vat_line(const VatLine& line);
nlohmann::ordered_json serialize_receipt_validation(const ReceiptValidation& validation);

}  // namespace morvinta::documents
