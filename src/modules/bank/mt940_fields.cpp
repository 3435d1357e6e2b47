// Who a statement line names as its counterparty, in the forms the Dutch
// banks have written over the years: an account and name at the start of a
// free text, the owner's reference of a :61: line, SWIFT subfields
// ("/NAME/", "/CNTP/"), numbered subfields (">20", "?32"), and labels
// ("REK:", "NAAM:").
#include "modules/bank/mt940_fields.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "modules/bank/account_numbers.hpp"
#include "modules/bank/mt940_labels.hpp"

namespace morvinta::bank::mt940 {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_upper_or_digit(char c) { return is_digit(c) || is_upper_letter(c); }
bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }
bool has_letter(std::string_view text) { return std::any_of(text.begin(), text.end(), is_ascii_letter); }

std::optional<std::string> non_empty(std::string_view text) {
  std::string trimmed = core::trim_ascii(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view first_token(std::string_view text) { return text.substr(0, text.find(' ')); }

}  // namespace

bool iban_check_holds(std::string_view token) {
  if (token.size() < 5) return false;
  unsigned remainder = 0;
  const auto feed = [&](char c) {
    remainder = is_digit(c) ? (remainder * 10 + static_cast<unsigned>(c - '0')) % 97
                            : (remainder * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
  };
  for (const char c : token.substr(4)) feed(c);
  for (const char c : token.substr(0, 4)) feed(c);
  return remainder == 1;
}

namespace {


// A BIC that belongs with the IBAN before it: the bank code or the country
// of the two agree (a word of eight capitals would otherwise pass for one).
bool is_bic_of(std::string_view token, std::string_view iban) {
  return is_bic(token) && (token.substr(4, 2) == iban.substr(0, 2) || iban.substr(4, 4) == token.substr(0, 4));
}

// A payment's own identification (an end-to-end id, a batch reference):
// a long word of digits, or of letters and several digits, which no name
// has.
bool is_reference_word(std::string_view word) {
  const auto digits = std::count_if(word.begin(), word.end(), is_digit);
  return word.size() >= 8 && (all_digits(word) || (digits >= 3 && has_letter(word)));
}

// What ING writes where a name may stand and is none: a label that begins
// the text ("KN: ..", "Naam: ..") or the kind of payment ("Europese Incasso
// doorlopend", "ING iDEAL"). At other banks the same text in that place is
// the name.
bool begins_with_label_or_kind(std::string_view text) {
  text = skip_blanks(text);
  const std::string_view first = first_token(text);
  if (first.size() >= 2 && first.back() == ':') return true;
  static constexpr std::string_view kKinds[] = {
      "EUROPESE INCASSO",    "EUROPESE OVERBOEKING", "SEPA ",         "ING IDEAL",       "ACCEPTGIRO",
      "BETAALAUTOMAAT",      "GELDAUTOMAAT",         "VERZAMELBETALING", "PERIODIEKE OVERBOEKING",
      "DOORLOPENDE INCASSO", "EENMALIGE INCASSO",    "INCASSO DOORLOPEND", "INCASSO EENMALIG", "CLIEOP",
      "BETALINGSKENM",       "TRANSACTIENR"};
  std::string upper;
  for (const char c : text) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  for (const auto kind : kKinds) {
    if (upper.starts_with(kind) &&
        (upper.size() == kind.size() || kind.ends_with(' ') || !is_ascii_letter(upper[kind.size()]))) {
      return true;
    }
  }
  return false;
}

// Whether the statement is laid out as ING's are, with labels and the kind
// of payment where a name may stand: an ING account, or one whose bank the
// file does not tell.
bool ing_layout(const OwnAccount& own) { return !own.bank() || *own.bank() == "INGB"; }

// A name in free text: up to a wider gap, and before the payment's own
// identification when that follows the name on the same line.
std::optional<std::string> name_in(std::string_view text, const OwnAccount& own) {
  text = text.substr(0, text.find("  "));
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    const std::size_t stop = std::min(text.find(' ', at), text.size());
    if (is_reference_word(text.substr(at, stop - at))) break;
    end = stop;
    at = stop;
  }
  const std::string_view name = text.substr(0, end);
  if (!has_letter(name) || (ing_layout(own) && begins_with_label_or_kind(name))) return std::nullopt;
  return non_empty(name);
}

// An IBAN with its BIC after it anywhere in a line, as ING wrote them at the
// start of a line of their own or after the old number and the kind of
// payment; `rest` is what follows the BIC on the line.
struct IbanWithBic {
  std::string_view iban, bic, rest;
};

std::optional<IbanWithBic> find_iban_with_bic(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    const std::string_view iban = first_token(line.substr(at));
    const std::string_view after = skip_blanks(line.substr(at + iban.size()));
    const std::string_view bic = first_token(after);
    if (is_iban(iban) && is_bic_of(bic, iban)) return IbanWithBic{iban, bic, skip_blanks(after.substr(bic.size()))};
    at += iban.size();
  }
  return std::nullopt;
}

// Words before the counterparty of a returned payment: a return marker and
// its reason code ("AC04", "MS03").
bool is_return_word(std::string_view word) {
  while (word.ends_with(':') || word.ends_with(',')) word.remove_suffix(1);
  for (const std::string_view marker : {"RTRN", "RETOUR", "STORNO", "TERUGBOEKING"}) {
    if (core::iequals_ascii(word, marker)) return true;
  }
  return word.size() == 4 && is_upper_letter(word[0]) && is_upper_letter(word[1]) && is_digit(word[2]) &&
         is_digit(word[3]);
}

// The counterparty at the start of a free text: its account, in the SEPA
// years often the old number followed by the IBAN and the BIC, then its
// name. Fills only what the entry has not got yet. Says whether an account
// was found. The statement's own account names no counterparty, nor does
// the name beside it: nothing is taken then.
// What a text names of the counterparty, before it is given to the line.
struct Counterparty {
  std::optional<std::string> counterparty_iban, counterparty_bic, counterparty_name;
};

// (`Party` is a BankEntry or a Counterparty: its account, BIC and name.)
template <class Party>
bool read_leading_counterparty(Party& e, std::string_view text, const OwnAccount& own) {
  std::string_view start = skip_blanks(text);
  for (int words = 0; words < 3 && !start.empty(); ++words) {
    const std::string_view word = first_token(start);
    if (!is_return_word(word)) break;
    start = skip_blanks(start.substr(word.size()));
  }
  if (!leading_account(start)) start = skip_blanks(text);
  const auto account = leading_account(start);
  if (!account) return false;
  if (own.names(account->first)) return true;
  std::string number = account->first;
  std::string_view rest = skip_blanks(start.substr(account->second));
  const std::string_view next = first_token(rest);
  if (!is_iban(number) && is_iban(next)) {
    number = std::string(next);
    rest = skip_blanks(rest.substr(next.size()));
  }
  if (number != account->first && own.names(number)) return true;
  if (is_iban(number)) {
    const std::string_view bic = first_token(rest);
    if (is_bic_of(bic, number)) {
      if (!e.counterparty_bic) e.counterparty_bic = std::string(bic);
      rest = skip_blanks(rest.substr(bic.size()));
    }
  }
  if (!e.counterparty_iban) e.counterparty_iban = std::move(number);
  if (!e.counterparty_name) e.counterparty_name = name_in(rest, own);
  return true;
}

// The free form: the counterparty's account and name at the start of the
// first line. In the SEPA years ING wrote its IBAN and BIC on a line of
// their own with the name after them, or after the old number and the kind
// of payment ("0123456789 Europese Incasso doorlopend NL69INGB0123456789
// INGBNL2A") with the name beginning the next line: such an IBAN names the
// counterparty unless the first line begins with an IBAN and its BIC.
void read_free_counterparty(BankEntry& e, const std::vector<std::string>& lines, const OwnAccount& own) {
  if (lines.empty()) return;
  Counterparty first{e.counterparty_iban, e.counterparty_bic, e.counterparty_name};
  read_leading_counterparty(first, lines.front(), own);
  const bool first_has_bank = first.counterparty_bic && first.counterparty_bic != e.counterparty_bic;
  if (!first_has_bank) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto found = find_iban_with_bic(lines[i]);
      if (!found || own.names(found->iban)) continue;
      e.counterparty_iban = std::string(found->iban);
      e.counterparty_bic = std::string(found->bic);
      if (!found->rest.empty()) {
        if (auto name = name_in(found->rest, own)) e.counterparty_name = std::move(name);
      } else if (i + 1 < lines.size()) {
        if (auto name = name_in(lines[i + 1], own)) e.counterparty_name = std::move(name);
      }
      return;
    }
  }
  e.counterparty_iban = std::move(first.counterparty_iban);
  e.counterparty_bic = std::move(first.counterparty_bic);
  e.counterparty_name = std::move(first.counterparty_name);
}

// ---------------------------------------------------------------------------
// SWIFT subfields: "/CNTP/iban/bic/name/city//REMI/USTD//text/",
// "/IBAN/../NAME/../REMI/../EREF/..".

constexpr std::string_view kSubfieldCodes[] = {
    "CNTP", "IBAN", "BIC",  "NAME", "REMI", "EREF", "TRTP", "MARF", "CSID", "ORDP", "BENM", "ULTC", "ULTD",
    "ULTB", "PURP", "RTRN", "PREF", "ISDT", "SVCL", "IREF", "ADDR", "OCMT", "EXCH", "CHGS", "BUSP", "ACCW",
    "NRTX", "CDTRREF", "CDTRREFTP"};

struct Subfield {
  std::string_view code;
  std::string_view value;
};

// The subfields in order; empty when the text names none.
std::vector<Subfield> split_subfields(std::string_view text) {
  struct Mark {
    std::size_t at;  // the "/" before the code
    std::string_view code;
  };
  std::vector<Mark> marks;
  for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    for (const auto code : kSubfieldCodes) {
      const std::size_t end = at + 1 + code.size();
      if (end < text.size() && text[end] == '/' && text.substr(at + 1, code.size()) == code) {
        marks.push_back({at, code});
        break;
      }
    }
  }
  std::vector<Subfield> out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::size_t begin = marks[i].at + marks[i].code.size() + 2;
    const std::size_t end = i + 1 < marks.size() ? marks[i + 1].at : text.size();
    if (begin > end) continue;  // overlapping marks ("/NAME/IBAN/"): the first wins
    std::string_view value = text.substr(begin, end - begin);
    if (value.ends_with('/')) value.remove_suffix(1);
    out.push_back({marks[i].code, value});
  }
  return out;
}

std::string_view piece(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return {};
    text.remove_prefix(slash + 1);
  }
  return text.substr(0, text.find('/'));
}

// A party subfield (/CNTP/, /BENM/, /ORDP/) written by position:
// account/BIC/name/city.
void read_party(BankEntry& e, std::string_view value) {
  if (auto iban = non_empty(piece(value, 0))) e.counterparty_iban = std::move(iban);
  if (auto bic = non_empty(piece(value, 1))) e.counterparty_bic = std::move(bic);
  if (auto name = non_empty(piece(value, 2))) e.counterparty_name = std::move(name);
}

// A party's value ends with the line it is written on when that line ended
// on purpose (it was not full): what the next line holds is no part of it
// ("/NAME/Wehkamp BV" and, on the next line, text of another subfield).
// What the next lines hold is kept (`rest`): no text of the field is lost.
// A name may go on in the next line, as banks that end their lines where a
// word ends write a long one ("/NAME/Koffiebranderij" and "Noorderland
// B.V./REMI/.."): words without a figure are the rest of the name, a date
// or a number is other text ("04-03-2014 retour").
std::string_view within_its_line(std::string_view value, const InformationText& field,
                                 std::vector<std::string_view>& rest, bool name = false) {
  const auto offset = static_cast<std::size_t>(value.data() - field.text.data());
  for (const std::size_t at : field.breaks) {
    if (at >= offset && at < offset + value.size()) {
      const std::string_view after = value.substr(at - offset);
      if (name && has_letter(after) && std::none_of(after.begin(), after.end(), is_digit)) continue;
      rest.push_back(after);
      return value.substr(0, at - offset);
    }
  }
  return value;
}

// "/ACCW/NL54INGB0006752576,INGBNL2A": the account and its bank.
void read_account_with_bank(BankEntry& e, std::string_view value) {
  const auto comma = value.find(',');
  const std::string account = core::trim_ascii(value.substr(0, comma));
  if (const auto found = leading_account(account); found && found->second == account.size()) {
    e.counterparty_iban = found->first;
  }
  if (comma != std::string_view::npos) {
    const std::string bic = core::trim_ascii(value.substr(comma + 1));
    if (is_bic(bic)) e.counterparty_bic = bic;
  }
}

// The subfields that tell what a payment is when it carries no remittance
// text: its type and its references ("/TRTP/SEPA BATCH/PREF/..").
bool describes_payment(std::string_view code) {
  return code == "TRTP" || code == "PREF" || code == "EREF" || code == "PURP";
}

void read_subfields(BankEntry& e, const std::vector<Subfield>& subfields, const InformationText& field,
                    const OwnAccount& own) {
  std::optional<std::string> remittance;
  std::string summary;
  std::string_view returned;
  // Text that no subfield takes: before the first, and what a party's value
  // leaves on the lines after its own.
  std::vector<std::string_view> rest;
  if (!subfields.empty()) {
    const auto& first = subfields.front();
    const auto mark = static_cast<std::size_t>(first.value.data() - field.text.data()) - first.code.size() - 2;
    if (mark <= field.text.size()) rest.push_back(std::string_view(field.text).substr(0, mark));
  }
  for (const auto& [code, value] : subfields) {
    if (describes_payment(code)) {
      if (auto text = non_empty(value); text && *text != "NOTPROVIDED") {
        if (!summary.empty()) summary.push_back(' ');
        summary.append(*text);
      }
    }
    if (code == "CNTP") {
      read_party(e, value);
    } else if (code == "BENM" || code == "ORDP") {
      // "/ORDP//ID/.." and "/BENM//NAME/.." name the party by its own
      // subfields (an identification is neither a BIC nor a name); only a
      // value written by position is read here.
      if (!value.empty() && !value.starts_with('/')) read_party(e, value);
    } else if (code == "ACCW") {
      read_account_with_bank(e, within_its_line(value, field, rest));
    } else if (code == "IBAN") {
      if (auto iban = non_empty(within_its_line(value, field, rest))) e.counterparty_iban = std::move(iban);
    } else if (code == "BIC") {
      if (auto bic = non_empty(within_its_line(value, field, rest))) e.counterparty_bic = std::move(bic);
    } else if (code == "NAME") {
      // A party's name may carry its identification: "/NAME/J. Jansen/ID/NL..".
      std::string_view name = value;
      if (const auto id = name.find("/ID/"); id != std::string_view::npos) {
        if (const auto account = leading_account(core::trim_ascii(piece(name.substr(id + 4), 0)))) {
          e.counterparty_iban = account->first;
        }
        name = name.substr(0, id);
      }
      if (auto n = non_empty(within_its_line(name, field, rest, true))) e.counterparty_name = std::move(n);
    } else if (code == "REMI") {
      // "USTD//text" (unstructured), "STRD/CUR/reference" (structured) or the
      // text itself, which some banks begin with slashes.
      std::string_view text = value;
      if (text.starts_with("USTD//")) {
        text.remove_prefix(6);
      } else if (text.starts_with("STRD/CUR/")) {
        text.remove_prefix(9);
      }
      while (text.starts_with('/')) text.remove_prefix(1);
      if (auto t = non_empty(text)) remittance = std::move(t);
    } else if (code == "EREF") {
      auto reference = non_empty(value);
      if (reference && *reference != "NOTPROVIDED" && !e.reference) e.reference = std::move(reference);
    } else if (code == "RTRN") {
      returned = value;
    }
  }
  // A returned payment may give its counterparty as free text after the
  // reason code ("/RTRN/AC04/ NL.. BIC Name").
  if (!e.counterparty_iban && !returned.empty()) {
    std::string_view rest = returned;
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? rest.substr(first_token(skip_blanks(rest)).size()) : rest.substr(slash + 1);
    read_leading_counterparty(e, skip_blanks(rest), own);
  }
  // Without a remittance text (none, or an empty "/REMI/"), what the
  // payment is: never the subfields as written.
  e.description = remittance ? *remittance : summary;
  const std::string without_rest = e.description;
  for (const auto piece : rest) {
    std::string text = core::trim_ascii(piece);
    while (text.ends_with('/')) text.pop_back();
    if (core::trim_ascii(text).empty()) continue;
    if (!e.description.empty()) e.description.push_back(' ');
    e.description.append(core::trim_ascii(text));
  }
  if (e.description != without_rest) e.former_descriptions.push_back(without_rest);
  if (!remittance && without_rest != field.text && e.description != field.text) {
    e.former_descriptions.push_back(field.text);
  }
}

// ---------------------------------------------------------------------------
// Numbered subfields: a three-digit code, then ">20ALGEMENE BETALING>21..."
// (Triodos; German banks write "?" for ">").

struct Numbered {
  int number;
  std::string_view value;
};

std::optional<std::vector<Numbered>> split_numbered_subfields(std::string_view field) {
  if (field.size() < 6 || !all_digits(field.substr(0, 3)) || (field[3] != '>' && field[3] != '?') ||
      !is_digit(field[4]) || !is_digit(field[5])) {
    return std::nullopt;
  }
  const char mark = field[3];
  std::vector<Numbered> out;
  std::size_t at = 3;
  while (at < field.size()) {
    std::size_t next = at + 3;
    while (next < field.size() &&
           !(field[next] == mark && next + 2 < field.size() && is_digit(field[next + 1]) && is_digit(field[next + 2]))) {
      ++next;
    }
    const int number = (field[at + 1] - '0') * 10 + (field[at + 2] - '0');
    out.push_back({number, field.substr(at + 3, std::min(next, field.size()) - at - 3)});
    at = next;
  }
  return out;
}

// Purpose and name lines of 27 characters: a full line cut a word in two and
// goes on without a break, a shorter one ends with its words.
constexpr std::size_t kNumberedLineWidth = 27;

bool is_full(std::string_view value) { return value.size() == kNumberedLineWidth && value.back() != ' '; }

std::string trim_right(std::string_view text) {
  const auto last = text.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// Lines joined as written: after a full line the next goes on exactly as it
// stands (a leading space is the space between two words), after a shorter
// one with a space. `trimmed_join` is the join of earlier versions of this
// reader, which dropped that leading space (lines staged by them are known
// by their descriptions).
struct NumberedText {
  std::string text;
  bool last_full = false;
  bool trimmed_join = false;

  void add(std::string_view value) { add_piece(value, is_full(value)); }
  void add_piece(std::string_view value, bool full) {
    if (last_full && !text.empty() && !trimmed_join) {
      text.append(trim_right(value));
      last_full = full;
      return;
    }
    const std::string trimmed = core::trim_ascii(value);
    if (trimmed.empty()) return;
    if (!text.empty() && !last_full) text.push_back(' ');
    text.append(trimmed);
    last_full = full;
  }
};

bool is_purpose(int number) { return (number >= 20 && number <= 29) || (number >= 60 && number <= 63); }

// The counterparty a SEPA line of numbered subfields gives among its
// purpose lines: a line that begins with its IBAN (and BIC), then its name,
// in the rest of that line and, when that line is full or holds no name,
// in the next one. Marks the lines it took.
struct SepaParty {
  std::string iban;
  std::optional<std::string> bic;
  std::optional<std::string> name;
};

std::optional<SepaParty> read_sepa_party(const std::vector<std::string_view>& purpose, std::vector<bool>& used) {
  for (std::size_t i = 0; i < purpose.size(); ++i) {
    const std::string_view value = skip_blanks(purpose[i]);
    const std::string_view iban = first_token(value);
    if (!is_iban(iban)) continue;
    SepaParty party{std::string(iban), std::nullopt, std::nullopt};
    used[i] = true;
    std::string_view rest = skip_blanks(value.substr(iban.size()));
    if (const std::string_view bic = first_token(rest); is_bic(bic)) {
      party.bic = std::string(bic);
      rest = skip_blanks(rest.substr(bic.size()));
    } else if (i > 0 && !used[i - 1] && is_bic(core::trim_ascii(purpose[i - 1]))) {
      party.bic = core::trim_ascii(purpose[i - 1]);
      used[i - 1] = true;
    }
    std::size_t next = i + 1;
    if (!party.bic && next < purpose.size() && is_bic(core::trim_ascii(purpose[next]))) {
      party.bic = core::trim_ascii(purpose[next]);
      used[next++] = true;
    }
    NumberedText name;
    if (has_letter(rest)) name.add_piece(rest, is_full(purpose[i]));
    if (name.text.empty() && next < purpose.size()) {
      name.add(purpose[next]);
      used[next++] = true;
    }
    while (name.last_full && next < purpose.size()) {
      name.add(purpose[next]);
      used[next++] = true;
    }
    if (!name.text.empty()) party.name = name.text;
    return party;
  }
  return std::nullopt;
}

// The name among the purpose lines of the older form: the first line and
// the lines a full one goes on in, up to a line that ends with its words.
// When the text runs on through every line it is one text, and the name is
// the words of the first line before the one that line cuts. Marks the lines
// it took, and gives the part of the first line left to the description.
struct PurposeName {
  std::optional<std::string> name;
  std::vector<bool> used;
  std::string_view first_rest;  // of the first line, when only part is taken
};

PurposeName purpose_name(const std::vector<std::string_view>& purpose) {
  PurposeName out{std::nullopt, std::vector<bool>(purpose.size(), false), {}};
  std::size_t end = 0;
  while (end < purpose.size() && is_full(purpose[end])) ++end;
  if (end + 1 < purpose.size()) {
    NumberedText name;
    for (std::size_t i = 0; i <= end; ++i) {
      name.add(purpose[i]);
      out.used[i] = true;
    }
    if (!name.text.empty()) out.name = name.text;
    return out;
  }
  const std::string_view first = purpose.front();
  const auto space = first.find_last_of(' ');
  if (space == std::string_view::npos) return out;
  out.name = non_empty(first.substr(0, space));
  if (!out.name) return out;
  out.used[0] = true;
  out.first_rest = first.substr(space + 1);
  return out;
}

// The description of earlier versions of this reader: the name took the
// first line and the full ones after it but always left the last line, and
// lines were joined trimmed.
std::string earlier_numbered_description(const std::vector<std::string_view>& purpose, std::vector<bool> used,
                                         bool name_from_purpose) {
  if (name_from_purpose) {
    std::fill(used.begin(), used.end(), false);
    NumberedText name;
    std::size_t next = 0;
    do {
      name.add(purpose[next]);
      used[next++] = true;
    } while (name.last_full && next + 1 < purpose.size());
  }
  NumberedText description;
  description.trimmed_join = true;
  for (std::size_t i = 0; i < purpose.size(); ++i) {
    if (!used[i]) description.add(purpose[i]);
  }
  return description.text;
}

void read_numbered(BankEntry& e, const std::vector<Numbered>& fields, const OwnAccount& own) {
  std::vector<std::string_view> purpose;
  NumberedText name32, booking_text;
  std::optional<std::string> account31, bic30;
  std::string ten;
  for (const auto& [number, value] : fields) {
    if (is_purpose(number)) {
      purpose.push_back(value);
    } else if (number == 32 || number == 33) {
      name32.add(value);
    } else if (number == 0) {
      booking_text.add(value);
    } else if (number == 31) {
      account31 = non_empty(value);
    } else if (number == 30) {
      if (auto bic = non_empty(value); bic && !all_digits(*bic)) bic30 = std::move(bic);
    } else if (number == 10) {
      ten = core::trim_ascii(value);
    }
  }
  std::vector<bool> used(purpose.size(), false);
  std::string_view first_rest;
  bool name_from_purpose = false;
  // An account in >31 that is the statement's own (as Triodos writes it)
  // names the company, and so does the name beside it in >32.
  const bool own31 = account31 && own.names(*account31);
  const auto old_account = leading_account(ten);
  if (account31 && !own31) {
    e.counterparty_iban = account31;
    e.counterparty_bic = bic30;
    if (!name32.text.empty()) e.counterparty_name = name32.text;
  } else if (auto party = read_sepa_party(purpose, used)) {
    // Its BIC beside the IBAN, else where the older number stood (>10).
    if (!party->bic && is_bic(ten)) party->bic = ten;
    e.counterparty_iban = std::move(party->iban);
    e.counterparty_bic = party->bic ? party->bic : bic30;
    e.counterparty_name = std::move(party->name);
  } else if (old_account && !own.names(old_account->first)) {
    // The old number in >10; its holder's name after it, else in >32 beside
    // no account of the company's, else among the purpose lines.
    e.counterparty_iban = old_account->first;
    e.counterparty_name = name_in(std::string_view(ten).substr(old_account->second), own);
    if (!e.counterparty_name && !own31 && !name32.text.empty()) e.counterparty_name = name32.text;
    if (!e.counterparty_name && purpose.size() >= 2) {
      name_from_purpose = true;
      PurposeName name = purpose_name(purpose);
      e.counterparty_name = std::move(name.name);
      used = std::move(name.used);
      first_rest = name.first_rest;
    }
  } else if (!own31 && !name32.text.empty()) {
    e.counterparty_name = name32.text;
    e.counterparty_bic = bic30;
  }
  NumberedText description;
  for (std::size_t i = 0; i < purpose.size(); ++i) {
    if (i == 0 && !first_rest.empty()) {
      description.add_piece(first_rest, is_full(purpose[0]));
    } else if (!used[i]) {
      description.add(purpose[i]);
    }
  }
  e.description = !description.text.empty() ? description.text : booking_text.text;
  if (!purpose.empty()) {
    if (std::string earlier = earlier_numbered_description(purpose, used, name_from_purpose);
        !earlier.empty() && earlier != e.description) {
      e.former_descriptions.push_back(std::move(earlier));
    }
  }
}

// The description the reader gave numbered subfields before it read the
// counterparty among the purpose lines: every purpose line, else the
// booking text, else the field, the subfields split in the field's text as
// joined with spaces.
std::string former_numbered_description(const std::string& text) {
  const auto fields = split_numbered_subfields(text);
  if (!fields) return text;
  NumberedText purpose, booking_text;
  purpose.trimmed_join = booking_text.trimmed_join = true;
  for (const auto& [number, value] : *fields) {
    if (is_purpose(number)) purpose.add(value);
    if (number == 0) booking_text.add(value);
  }
  if (!purpose.text.empty()) return purpose.text;
  if (!booking_text.text.empty()) return booking_text.text;
  return text;
}

// The lines of a field as its sender ended them: a line cut at its width,
// or inside an account after its label ("REK: NL46ABNA04" and
// "99998748/NAAM: .."), goes on in the next.
std::vector<std::string> lines_as_ended(const InformationText& field) {
  std::vector<std::string> out;
  std::size_t from = 0;
  const auto add = [&](std::size_t end) {
    if (std::string line = core::trim_ascii(std::string_view(field.text).substr(from, end - from)); !line.empty()) {
      out.push_back(std::move(line));
    }
  };
  for (const std::size_t at : field.breaks) {
    if (at < from || at > field.text.size()) continue;
    add(at);
    from = at + 1;
  }
  add(field.text.size());
  return out;
}

}  // namespace

bool is_bic(std::string_view token) {
  return (token.size() == 8 || token.size() == 11) && std::all_of(token.begin(), token.begin() + 6, is_upper_letter) &&
         std::all_of(token.begin() + 6, token.end(), is_upper_or_digit);
}

bool is_iban(std::string_view token) {
  if (token.size() < 15 || token.size() > 34 || !is_upper_letter(token[0]) || !is_upper_letter(token[1]) ||
      !is_digit(token[2]) || !is_digit(token[3]) || !std::all_of(token.begin(), token.end(), is_upper_or_digit)) {
    return false;
  }
  const std::string_view bban = token.substr(4);
  const bool dutch_form = token.size() == 18 && std::all_of(bban.begin(), bban.begin() + 4, is_upper_letter) &&
                          all_digits(bban.substr(4));
  return dutch_form || iban_check_holds(token);
}

std::optional<std::pair<std::string, std::size_t>> leading_account(std::string_view line) {
  if (line.starts_with("GIRO")) {
    std::size_t at = 4;
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = at;
    while (end < line.size() && is_digit(line[end])) ++end;
    if (at == 4 || end == at) return std::nullopt;
    return std::pair{std::string(line.substr(at, end - at)), end};
  }
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view token = line.substr(0, end);
  if (is_iban(token)) return std::pair{std::string(token), end};
  std::string digits;
  std::size_t points = 0;
  for (const char c : token) {
    if (c == '.') {
      ++points;
    } else if (is_digit(c)) {
      digits += c;
    } else {
      digits.clear();
      break;
    }
  }
  if ((points == 0 || points >= 2) && (digits.size() == 9 || digits.size() == 10) && !token.ends_with('.')) {
    // The old numbers are written with leading zeros to a fixed width; the
    // account is the number. All zeros is no account.
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::nullopt;
    return std::pair{digits.substr(first), end};
  }
  if (token.size() >= 2 && token.size() <= 10 && token[0] == 'P' && all_digits(token.substr(1))) {
    return std::pair{std::string(token), end};
  }
  return std::nullopt;
}

void read_counterparty_reference(BankEntry& e, std::string_view reference, const OwnAccount& own) {
  // A bare number is more often the owner's own reference: only an IBAN, or
  // an account with a name after it, is taken for the counterparty.
  if (const auto account = leading_account(reference)) {
    const std::string_view rest = reference.substr(account->second);
    if (is_iban(account->first) || has_letter(rest)) read_leading_counterparty(e, reference, own);
    return;
  }
  // "NONREF" and the name, where there is no account to give.
  if (reference.starts_with("NONREF")) {
    if (!e.counterparty_name) e.counterparty_name = name_in(skip_blanks(reference.substr(6)), own);
  }
}

void read_information(BankEntry& e, const InformationText& field, const OwnAccount& own) {
  if (const auto numbered = split_numbered_subfields(field.unbroken)) {
    read_numbered(e, *numbered, own);
    if (auto former = former_numbered_description(field.text);
        former != e.description && std::find(e.former_descriptions.begin(), e.former_descriptions.end(), former) ==
                                       e.former_descriptions.end()) {
      e.former_descriptions.push_back(std::move(former));
    }
    return;
  }
  const auto subfields = split_subfields(field.text);
  if (!subfields.empty()) {
    read_subfields(e, subfields, field, own);
    return;
  }
  if (has_counterparty_label(field.lines)) {
    // (Where every line was ended by its sender they are the lines as ended.)
    const bool every_line_ended = field.breaks.size() + 1 == field.lines.size();
    const std::vector<std::string> as_ended = every_line_ended ? std::vector<std::string>{} : lines_as_ended(field);
    const std::vector<std::string>& lines = every_line_ended ? field.lines : as_ended;
    read_labelled(e, lines);
    // The builds before read a label ending its line without its value, and
    // (where not every line was ended by its sender) the lines as written:
    // a line staged under such a description is known again.
    // (Nor did they know an account label glued to the word before it.)
    const auto read_as_before = [&](const std::vector<std::string>& earlier) {
      for (const bool values_after_end : {false, true}) {
        BankEntry before;
        read_labelled(before, earlier, values_after_end, false);
        if (before.description != e.description &&
            std::find(e.former_descriptions.begin(), e.former_descriptions.end(), before.description) ==
                e.former_descriptions.end()) {
          e.former_descriptions.push_back(std::move(before.description));
        }
      }
    };
    read_as_before(lines);
    if (!every_line_ended) read_as_before(field.lines);
    if (e.description != field.text) e.former_descriptions.push_back(field.text);
    return;
  }
  read_free_counterparty(e, field.lines, own);
  e.description = field.text;
}

bool is_label(std::string_view text, const OwnAccount& own) {
  return ing_layout(own) && begins_with_label_or_kind(text);
}

}  // namespace morvinta::bank::mt940
