#pragma once
// Settings that hold secrets. Their values never leave the server through
// the settings routes or exports (answered as ""). Those the server must read
// back (mail and mailbox passwords, the backup password, the company-register
// key) are stored sealed with AES-256-GCM under the integrations master key,
// the company and key as associated data, so a copied row opens nowhere else.
#include <optional>
#include <string>
#include <string_view>

#include "storage-sqlite/master_key.hpp"
#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

// The five keys answered as "" wherever settings are shown or exported.
bool is_secret_setting_key(std::string_view key);

// The four keys stored sealed (the master key itself is the fifth secret).
bool is_sealed_setting_key(std::string_view key);

// What to store for a sealed key: "" stays "" (the secret is cleared), any
// other value is sealed for this company and key.
std::string seal_setting_value(const MasterKey& key, std::string_view company_id, std::string_view setting_key,
                               std::string_view value);

// True when a stored value is in the sealed form.
bool is_sealed_setting_value(std::string_view stored);

// Opens a stored sealed value of `company_id`'s row of `setting_key`; none
// when it is not sealed or does not open. Never throws.
std::optional<std::string> open_sealed_setting_value(Pool& pool, std::string_view company_id,
                                                     std::string_view setting_key, std::string_view stored);

// The plain value of a secret setting: the company's row, else the row of
// "default", else "". A row stored before sealing began is read as it
// stands; one that does not open (another installation's key, a changed
// byte) reads as "". Never throws.
std::string get_secret_setting(Pool& pool, std::string_view company_id, std::string_view key);

}  // namespace morvinta::storage
