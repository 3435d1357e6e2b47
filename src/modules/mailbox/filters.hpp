#pragma once
// Which unseen mails the intake keeps (filter rules and mode) and which
// attachments it stores. No HTTP types here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage-sqlite/pool.hpp"

namespace morvinta::mailbox {

enum class AttachmentRequirement { Any, Yes, No };

struct MailboxFilterRule {
  std::vector<std::string> sender_patterns;
  std::vector<std::string> subject_patterns;
  AttachmentRequirement attachment_requirement = AttachmentRequirement::Any;
};

struct MailboxFilterSet {
  std::vector<MailboxFilterRule> rules;
  bool whitelist_only = false;
};

std::vector<std::string> parse_pattern_list(const std::optional<std::string>& text);
// The company's enabled rules by sort_order, then id. Throws Storage.
std::vector<MailboxFilterRule> load_mailbox_filter(storage::Pool& pool, std::string_view company_id);
bool message_passes_filters(const MailboxFilterSet& filters, std::string_view sender, std::string_view subject,
                            std::size_t supported_attachments);
bool is_supported_attachment(std::string_view content_type, std::string_view filename);
// An XML attachment (by its type or name) whose content reads as a UBL
// invoice or credit note: kept like a PDF, and read as an e-invoice when the
// message is processed.
bool is_einvoice_attachment(std::string_view content_type, std::string_view filename, std::string_view bytes);

}  // namespace morvinta::mailbox
