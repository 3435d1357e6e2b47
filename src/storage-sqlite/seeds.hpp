#pragma once
// The rows every start writes: fixed companies, bank profiles, settings.
#include <array>
#include <optional>
#include <string_view>

namespace morvinta::storage {

class Pool;

// One default setting of company "default".
struct DefaultSetting {
  std::string_view key;
  std::string_view value;
  std::string_view description;
};

// The 82 seeded settings, in seeding order.
extern const std::array<DefaultSetting, 82> DEFAULT_SETTINGS;

// One built-in bank CSV layout; an absent column is std::nullopt (NULL).
struct BuiltinBankProfile {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view delimiter;
  int has_header;
  int date_column;
  std::string_view date_format;
  int amount_column;
  int description_column;
  std::optional<int> counterparty_name_column;
  std::optional<int> counterparty_iban_column;
  std::optional<int> reference_column;
  int amount_is_signed;
  std::optional<int> credit_debit_column;
};

// The ten built-in profiles, in seeding order.
extern const std::array<BuiltinBankProfile, 10> BUILTIN_BANK_PROFILES;

// INSERT OR IGNORE of one company; throws the database error.
void ensure_company(Pool& pool, std::string_view id, std::string_view name);
// Insert-or-ignore seeds; the first failing insert ends the seeding silently.
void seed_bank_profiles(Pool& pool);
void seed_settings(Pool& pool);

}  // namespace morvinta::storage
