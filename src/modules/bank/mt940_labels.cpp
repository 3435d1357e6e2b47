// Labels: "REK: NL..", "NAAM: ..", as Knab writes its counterparty.
#include "modules/bank/mt940_labels.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "modules/bank/mt940_fields.hpp"

namespace morvinta::bank::mt940 {

namespace {

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

bool is_label_char(char c) { return is_upper_letter(c) || c == '.'; }

// The label that begins at `at` ("NAAM:"), or an empty view.
std::string_view label_at(std::string_view line, std::size_t at) {
  if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '/' && line[at - 1] != ',') return {};
  std::size_t end = at;
  while (end < line.size() && is_label_char(line[end])) ++end;
  if (end - at < 3 || end >= line.size() || line[end] != ':') return {};
  return line.substr(at, end - at + 1);
}

// The labels Knab writes for the counterparty. Only these mark where a
// value ends: a word ending in ":" inside a name ("NAAM: KAPPER: DE
// SCHAAR") is part of it.
bool is_counterparty_label(std::string_view label) {
  return label == "REK:" || label == "NAAM:" || label == "IBAN:" || label == "BIC:";
}

// An account label glued to the word before it ("NOORDREK: NL69..."): a
// line cut right before the label, joined without a blank. Known only where
// an IBAN follows it, which no word of free text does.
std::string_view glued_account_label(std::string_view line, std::size_t at) {
  if (at == 0 || !(is_upper_letter(line[at - 1]) || is_digit_char(line[at - 1]))) return {};
  const std::string_view rest = line.substr(at);
  const std::string_view label = rest.starts_with("REK:") ? rest.substr(0, 4) : rest.starts_with("IBAN:") ? rest.substr(0, 5) : std::string_view{};
  if (label.empty()) return {};
  const std::string_view after = skip_blanks(rest.substr(label.size()));
  return is_iban(after.substr(0, after.find_first_of(" /,"))) ? label : std::string_view{};
}

// The counterparty label that begins at `at`, or an empty view;
// `glued`: also one glued to the word before.
std::string_view counterparty_label_at(std::string_view line, std::size_t at, bool glued) {
  if (const std::string_view label = label_at(line, at); is_counterparty_label(label)) return label;
  return glued ? glued_account_label(line, at) : std::string_view{};
}

// Where the next counterparty label of the line begins, from `from` on.
std::size_t next_label(std::string_view line, std::size_t from, bool glued) {
  for (std::size_t at = from; at < line.size(); ++at) {
    if (is_upper_letter(line[at]) && !counterparty_label_at(line, at, glued).empty()) return at;
  }
  return line.size();
}

// Whether the line ends in a counterparty label ("... REK:"), its value on
// the next line.
bool ends_in_label(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  const std::size_t word = line.find_last_of(" ,/") + 1;  // (npos + 1 is 0)
  return word < line.size() && is_counterparty_label(label_at(line, word)) && label_at(line, word).size() == line.size() - word;
}

// The lines with a label that a line end cut ("REK" and ": NL..", "RE"
// and "K: NL..") joined into one line; `values_after_end`: also a line
// that ends in a label with the next, which holds its value.
std::vector<std::string> with_labels_whole(const std::vector<std::string>& lines, bool values_after_end) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (!out.empty() && values_after_end && ends_in_label(out.back())) {
      out.back() += " " + line;
      continue;
    }
    if (!out.empty()) {
      const std::string& before = out.back();
      const std::size_t word = before.find_last_of(" ,/") + 1;  // (npos + 1 is 0)
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && colon < 5 && word < before.size()) {
        const std::string label = before.substr(word) + line.substr(0, colon + 1);
        if (label != line.substr(0, colon + 1) && is_counterparty_label(label)) {
          out.back() += line;
          continue;
        }
      }
    }
    out.push_back(line);
  }
  return out;
}

// Trims separators left at the ends of a piece of text once a label and its
// value are taken out.
std::string without_separators(std::string_view text) {
  const auto first = text.find_first_not_of(" ,/;");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" ,/;");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool has_counterparty_label(const std::vector<std::string>& given) {
  const std::vector<std::string> lines = with_labels_whole(given, false);
  for (const auto& line : lines) {
    if (line.find(':') == std::string::npos) continue;
    for (std::size_t at = 0; at < line.size(); ++at) {
      const auto label = label_at(line, at);
      if (label == "REK:" || label == "NAAM:" || !glued_account_label(line, at).empty()) return true;
    }
  }
  return false;
}

void read_labelled(BankEntry& e, const std::vector<std::string>& given, bool values_after_end, bool glued_labels) {
  const std::vector<std::string> lines = with_labels_whole(given, values_after_end);
  std::string description;
  const auto keep = [&](std::string_view piece) {
    const std::string text = without_separators(piece);
    if (text.empty()) return;
    if (!description.empty()) description.push_back(' ');
    description.append(text);
  };
  for (const auto& line_text : lines) {
    const std::string_view line = line_text;
    std::size_t done = 0;
    for (std::size_t at = next_label(line, 0, glued_labels); at < line.size();
         at = next_label(line, at, glued_labels)) {
      const std::string_view label = counterparty_label_at(line, at, glued_labels);
      const std::size_t value_at = at + label.size();
      if (label == "REK:" || label == "IBAN:" || label == "BIC:") {
        const std::string_view rest = skip_blanks(line.substr(value_at));
        std::string_view value = rest.substr(0, rest.find_first_of(" /,"));
        if (label == "BIC:") {
          if (!is_bic(value)) value = {};
          if (!value.empty()) e.counterparty_bic = std::string(value);
        } else if (const auto account = leading_account(value); account && account->second == value.size()) {
          e.counterparty_iban = account->first;
        } else {
          value = {};
        }
        if (!value.empty()) {
          keep(line.substr(done, at - done));
          done = static_cast<std::size_t>(value.data() + value.size() - line.data());
        }
        at = std::max(value_at, done);
      } else if (label == "NAAM:") {
        const std::size_t end = next_label(line, value_at, glued_labels);
        if (std::string name = core::trim_ascii(without_separators(line.substr(value_at, end - value_at)));
            !name.empty()) {
          e.counterparty_name = std::move(name);
        }
        keep(line.substr(done, at - done));
        done = end;
        at = end;
      } else {
        at = value_at;
      }
    }
    keep(line.substr(done));
  }
  e.description = description;
}

}  // namespace morvinta::bank::mt940
