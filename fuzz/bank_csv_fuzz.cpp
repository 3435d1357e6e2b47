// The bank CSV reader over any bytes, decoded as the upload decodes them
// (UTF-8, or Windows-1252), under each built-in bank profile (the first
// byte chooses it) and the default layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "modules/bank/readers.hpp"
#include "statement_text.hpp"
#include "storage-sqlite/seeds.hpp"

namespace {

// Turns a row of the built-in table into the profile the reader takes. An empty delimiter becomes
// a comma, as front() on an empty view is undefined.
morvinta::bank::CsvProfile profile_of(const morvinta::storage::BuiltinBankProfile& b) {
  morvinta::bank::CsvProfile p;
  p.delimiter = b.delimiter.empty() ? ',' : b.delimiter.front();
  p.has_header = b.has_header != 0;
  p.date_column = static_cast<std::size_t>(b.date_column);
  p.date_format = std::string(b.date_format);
  p.amount_column = static_cast<std::size_t>(b.amount_column);
  p.description_column = static_cast<std::size_t>(b.description_column);
  // A missing and a negative index both mean that the bank has no such column. The sign is tested
  // before the cast, which would turn -1 into a huge index.
  const auto column = [](const std::optional<int>& c) -> std::optional<std::size_t> {
    if (!c || *c < 0) return std::nullopt;
    return static_cast<std::size_t>(*c);
  };
  p.counterparty_name_column = column(b.counterparty_name_column);
  p.counterparty_iban_column = column(b.counterparty_iban_column);
  p.reference_column = column(b.reference_column);
  p.amount_is_signed = b.amount_is_signed != 0;
  p.credit_debit_column = column(b.credit_debit_column);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& profiles = morvinta::storage::BUILTIN_BANK_PROFILES;
  // One slot past the table stands for the default layout: with 4 profiles, byte 9 gives 9 % 5 =
  // 4, the default.
  const std::size_t choice = data[0] % (profiles.size() + 1);
  const auto profile = choice == profiles.size() ? morvinta::bank::default_csv_profile() : profile_of(profiles[choice]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string decoded;
  std::string_view text;
  if (!morvinta::fuzz::statement_text(bytes, decoded, text)) return 0;
  // The top bit of the choosing byte also decides whether an account number is passed. ApiError
  // counts as a refusal; another exception escapes and stops the run.
  try {
    (void)morvinta::bank::parse_csv_bank_statement(text, profile, (data[0] & 0x80) ? "NL20INGB0001234567" : "");
  } catch (const morvinta::core::ApiError&) {
  }
  return 0;
}
