#pragma once
// A raw mail reduced to what the intake keeps: sender address, decoded
// subject, date as written, and its attachments decoded. GMime stays behind
// this header.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::mailbox {

struct FetchedAttachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct ParsedMail {
  std::string sender;
  std::string subject;
  std::optional<std::string> date;  // "YYYY-MM-DDTHH:MM:SS" and "Z" or "+HH:MM"
  std::vector<FetchedAttachment> attachments;  // every attachment part, in order
};

// None when the bytes do not parse as a message. Never throws.
std::optional<ParsedMail> parse_mail(std::string_view raw);

}  // namespace morvinta::mailbox
