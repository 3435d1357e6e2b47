/*
 * Reduces account texts to a key with a kind and a normal form, then compares keys instead of raw
 * spellings. `account_key` does that reading; the comparisons, the statement form and the
 * spellings all build on it. `OwnAccount` first cuts a bank prefix off at the last slash, keys the
 * rest, and settles one bank code that later decides whether a Dutch IBAN may match an old number.
 */
#include "modules/bank/account_numbers.hpp"

#include <algorithm>
#include <utility>

namespace morvinta::bank {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Gives an empty string for all zeros, which callers treat as no number.
std::string without_leading_zeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string() : std::string(digits.substr(first));
}

// An old Dutch number was at most ten digits; its IBAN writes it to ten.
constexpr std::size_t kOldNumberWidth = 10;

}  // namespace

// Tries the kinds in order: IBAN, number, other. Only the shape of an IBAN is tested here, so a
// mistyped one still gets an Iban key; `statement_account` works out the check digits.
AccountKey account_key(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  AccountKey key;
  if (compact.empty()) return key;
  // The length test comes first, so that the four indexed characters exist.
  if (compact.size() >= 15 && compact.size() <= 34 && is_upper(compact[0]) && is_upper(compact[1]) &&
      is_digit(compact[2]) && is_digit(compact[3]) &&
      std::all_of(compact.begin(), compact.end(), [](char c) { return is_digit(c) || is_upper(c); })) {
    key.kind = AccountKey::Kind::Iban;
    // A view into `compact`, so it must be used before `compact` is moved into the key.
    const std::string_view bban = std::string_view(compact).substr(4);
    if (compact.starts_with("NL") && compact.size() == 18 && std::all_of(bban.begin(), bban.begin() + 4, is_upper) &&
        all_digits(bban.substr(4))) {
      // "NL73ANDL0123456789" gives "123456789"; ten zeros leave `dutch_number` unset, so no old
      // number can match.
      std::string number = without_leading_zeros(bban.substr(4));
      if (!number.empty()) key.dutch_number = std::move(number);
    }
    key.text = std::move(compact);
    return key;
  }
  // An old number: digits, perhaps in groups with points, or a giro number
  // after its "P".
  std::string digits = compact;
  if (digits.size() >= 2 && digits.front() == 'P' && all_digits(std::string_view(digits).substr(1))) {
    digits.erase(0, 1);
  }
  std::erase(digits, '.');
  if (all_digits(digits) && !compact.starts_with('.') && !compact.ends_with('.')) {
    // All zeros is no account.
    std::string number = without_leading_zeros(digits);
    if (number.empty()) return key;
    key.kind = AccountKey::Kind::Number;
    key.text = std::move(number);
    return key;
  }
  key.kind = AccountKey::Kind::Other;
  key.text = std::move(compact);
  return key;
}

std::optional<std::string> statement_account(std::string_view text) {
  const AccountKey key = account_key(text);
  if (key.kind == AccountKey::Kind::Iban) {
    // The remainder by 97 is taken per character, as the whole number would overflow. A letter
    // counts as two digits (A is 10, Z is 35), hence the factor 100: remainder 5 followed by B
    // gives 511 % 97 = 26.
    unsigned remainder = 0;
    const std::string moved = key.text.substr(4) + key.text.substr(0, 4);
    for (const char c : moved) {
      remainder = is_digit(c) ? (remainder * 10 + static_cast<unsigned>(c - '0')) % 97
                              : (remainder * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
    }
    const std::string_view bban = std::string_view(key.text).substr(4);
    const bool dutch_form = key.text.size() == 18 && std::all_of(bban.begin(), bban.begin() + 4, is_upper) &&
                            all_digits(bban.substr(4));
    if (remainder == 1 || dutch_form) return key.text;
    return std::nullopt;
  }
  if (key.kind != AccountKey::Kind::Number) return std::nullopt;
  // Read from `text`, not from the key, to keep leading zeros: "0390.123.456" gives "0390123456",
  // where the key holds "390123456".
  std::string digits;
  for (const char c : text) {
    if (is_digit(c)) digits.push_back(c);
  }
  return digits;
}

bool same_account(const AccountKey& a, const AccountKey& b) {
  using Kind = AccountKey::Kind;
  if (a.kind == Kind::None || b.kind == Kind::None) return false;
  if (a.kind == b.kind) return a.text == b.text;
  // An unset `dutch_number` equals no string, so an IBAN without one never matches here.
  if (a.kind == Kind::Number && b.kind == Kind::Iban) return b.dutch_number == a.text;
  if (a.kind == Kind::Iban && b.kind == Kind::Number) return a.dutch_number == b.text;
  return false;
}

bool same_account(std::string_view a, std::string_view b) { return same_account(account_key(a), account_key(b)); }

std::vector<std::string> account_spellings(std::string_view text) {
  std::vector<std::string> out{std::string(text)};
  const auto add = [&](std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  const AccountKey key = account_key(text);
  if (key.kind == AccountKey::Kind::Iban || key.kind == AccountKey::Kind::Other) add(key.text);
  if (key.kind == AccountKey::Kind::Number) {
    add(key.text);
    // "P1234567" ends up as itself, "1234567" and "0001234567". The size test also keeps the
    // subtraction from wrapping below zero.
    if (key.text.size() < kOldNumberWidth) add(std::string(kOldNumberWidth - key.text.size(), '0') + key.text);
  }
  return out;
}

std::optional<std::string> bank_of_bic(std::string_view bic) {
  // Size is tested first, so that `begin() + 6` stays within the text. Lower case is refused.
  if ((bic.size() != 8 && bic.size() != 11) || !std::all_of(bic.begin(), bic.begin() + 6, is_upper) ||
      !std::all_of(bic.begin() + 6, bic.end(), [](char c) { return is_upper(c) || is_digit(c); })) {
    return std::nullopt;
  }
  return std::string(bic.substr(0, 4));
}

namespace {

// A bank's name before an account ("TRIODOSBANK/0390123456") as its code.
std::optional<std::string> bank_of_prefix(std::string_view prefix) {
  // "RABOBANK" already has the form of a BIC and gives "RABO" here; "Rabobank" needs the table
  // below.
  if (auto bank = bank_of_bic(prefix)) return bank;
  std::string name;
  for (const char c : prefix) {
    if (c != ' ' && c != '.' && c != '-') name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"TRIODOSBANK", "TRIO"}, {"TRIODOS", "TRIO"}, {"ABNAMRO", "ABNA"}, {"RABOBANK", "RABO"},
      {"INGBANK", "INGB"},     {"ING", "INGB"},     {"KNAB", "KNAB"},   {"SNSBANK", "SNSB"},
      {"ASNBANK", "ASNB"},     {"BUNQ", "BUNQ"},
  };
  for (const auto& [known, code] : kNames) {
    if (name == known) return std::string(code);
  }
  return std::nullopt;
}

// The account after a bank's name or BIC, and that bank's code.
std::pair<std::string_view, std::optional<std::string>> split_bank_prefix(std::string_view text) {
  // Both the text and the returned account are views, so the caller's string must outlive them.
  const auto slash = text.rfind('/');
  if (slash == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(slash + 1), bank_of_prefix(text.substr(0, slash))};
}

// The bank code of a Dutch IBAN.
std::optional<std::string> dutch_bank(const AccountKey& key) {
  // `dutch_number` is set only on an 18-character key, so the four letters are there.
  if (!key.dutch_number) return std::nullopt;
  return key.text.substr(4, 4);
}

}  // namespace

// Splits `text_`, not the moved-from `account`. The bank comes from a Dutch IBAN itself, else from
// a recognised prefix, else from `bank`; another IBAN gets none, whatever the prefix says.
OwnAccount::OwnAccount(std::string account, std::optional<std::string> bank) : text_(std::move(account)) {
  auto [number, prefix_bank] = split_bank_prefix(text_);
  key_ = account_key(number);
  if (auto own = dutch_bank(key_)) {
    bank_ = std::move(own);
  } else if (key_.kind == AccountKey::Kind::Iban) {
    bank_.reset();
  } else {
    bank_ = prefix_bank ? std::move(prefix_bank) : std::move(bank);
  }
}

bool OwnAccount::names(std::string_view account) const {
  using Kind = AccountKey::Kind;
  const AccountKey other = account_key(split_bank_prefix(account).first);
  if (key_.kind == Kind::None || other.kind == Kind::None) return false;
  // Decided before `same_account`, which would accept the equal number without looking at the
  // bank.
  if (key_.kind == Kind::Number && other.kind == Kind::Iban) {
    return other.dutch_number == key_.text && bank_ && dutch_bank(other) == bank_;
  }
  return same_account(key_, other);
}

}  // namespace morvinta::bank
