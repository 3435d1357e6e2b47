#pragma once
// When two texts name the same counterparty account. Banks and users write
// one account in several ways: an IBAN in groups of four or in lower case,
// an old Dutch number with or without its leading zeros (the readers give
// it without), with points ("12.34.56.789") or as a giro number
// ("P1234567"), or the IBAN that holds that old number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::bank {

struct AccountKey {
  enum class Kind { None, Iban, Number, Other };
  Kind kind = Kind::None;
  // Iban and Other: the text without spaces, in capitals; Number: the
  // digits without leading zeros.
  std::string text;
  // The old number a Dutch IBAN holds, without leading zeros.
  std::optional<std::string> dutch_number;
};

AccountKey account_key(std::string_view text);

// The account as a statement line gives it: an IBAN in capitals without
// spaces (its check holding, or in the Dutch form that anonymised examples
// keep without a valid one), an old number as its digits; none for a text
// that is neither.
std::optional<std::string> statement_account(std::string_view text);

// An IBAN equals an IBAN whatever its case and spaces; an old number equals
// the same number or a Dutch IBAN holding it, whatever its leading zeros;
// anything else equals the same text whatever its case and spaces. An empty
// text names no account.
bool same_account(const AccountKey& a, const AccountKey& b);
bool same_account(std::string_view a, std::string_view b);

// The ways a pattern may have been written for the account: as read, in
// capitals without spaces, and an old number also without its leading zeros
// and with them to its full ten digits. The first is the text as read.
std::vector<std::string> account_spellings(std::string_view text);

// The four-letter bank code a BIC begins with ("ABNANL2A" gives "ABNA");
// none for a text that is no BIC.
std::optional<std::string> bank_of_bic(std::string_view bic);

// A statement's own account with the bank that keeps it: the one place that
// decides whether an account a line names is the company's own. An old
// number names the same account whatever its form, and a Dutch IBAN holding
// it names it only at that bank: "NL73ANDL0123456789" is another bank's
// account than ABN AMRO's 123456789. Shared by threads as a value.
class OwnAccount {
 public:
  OwnAccount() = default;
  // `account` as the statement writes it: an IBAN, an old number, perhaps
  // after its bank's BIC or name ("ABNANL2A/417164300",
  // "TRIODOSBANK/0390123456"). `bank` is the bank code of the bank whose
  // statement it is (from a file's header), for an account that does not
  // say so itself; an IBAN's own bank code, or the prefix, comes first.
  explicit OwnAccount(std::string account, std::optional<std::string> bank = std::nullopt);

  // The account as the statement writes it.
  const std::string& text() const { return text_; }
  // The bank code, when known.
  const std::optional<std::string>& bank() const { return bank_; }

  // Whether `account` (as a line writes it, perhaps after a bank's name)
  // is this account: the same IBAN; the same old number; a Dutch IBAN
  // holding this old number at this account's bank (never when that bank is
  // unknown: then it may be anyone's); this IBAN's old number alone.
  bool names(std::string_view account) const;

 private:
  std::string text_;
  AccountKey key_;
  std::optional<std::string> bank_;
};

}  // namespace morvinta::bank
