#include "modules/mailbox/filters.hpp"

#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "modules/documents/einvoice.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"

namespace morvinta::mailbox {

namespace {

bool criterion_holds(const std::vector<std::string>& patterns, std::string_view value) {
  if (patterns.empty()) return true;
  const std::string folded = core::unicode_lower(value);
  for (const auto& p : patterns) {
    const std::string needle = core::unicode_lower(core::trim_unicode(p));
    if (!needle.empty() && folded.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> parse_pattern_list(const std::optional<std::string>& text) {
  return text ? core::split_comma_list(*text) : std::vector<std::string>{};
}

std::vector<MailboxFilterRule> load_mailbox_filter(storage::Pool& pool, std::string_view company_id) {
  std::vector<MailboxFilterRule> rules;
  storage::with_storage_errors([&] {
    auto conn = pool.acquire();
    storage::CachedQuery q(conn,
                           "SELECT sender_pattern, subject_pattern, require_attachment FROM mailbox_filters "
                           "WHERE company_id = ?1 AND enabled = 1 ORDER BY sort_order, id");
    q->bind(1, std::string(company_id));
    while (q->executeStep()) {
      MailboxFilterRule r;
      const auto text_of = [&](int c) -> std::optional<std::string> {
        const auto col = q->getColumn(c);
        if (!col.isText()) return std::nullopt;
        return col.getString();
      };
      r.sender_patterns = parse_pattern_list(text_of(0));
      r.subject_patterns = parse_pattern_list(text_of(1));
      const auto req = text_of(2);
      r.attachment_requirement = req == "yes"  ? AttachmentRequirement::Yes
                                 : req == "no" ? AttachmentRequirement::No
                                               : AttachmentRequirement::Any;
      rules.push_back(std::move(r));
    }
  });
  return rules;
}

bool message_passes_filters(const MailboxFilterSet& filters, std::string_view sender, std::string_view subject,
                            std::size_t supported_attachments) {
  for (const auto& rule : filters.rules) {
    if (!criterion_holds(rule.sender_patterns, sender)) continue;
    if (!criterion_holds(rule.subject_patterns, subject)) continue;
    if (rule.attachment_requirement == AttachmentRequirement::Yes && supported_attachments == 0) continue;
    if (rule.attachment_requirement == AttachmentRequirement::No && supported_attachments != 0) continue;
    return true;
  }
  return !filters.whitelist_only && supported_attachments > 0;
}

bool is_supported_attachment(std::string_view content_type, std::string_view filename) {
  const std::string type = core::ascii_lower(content_type);
  if (type.rfind("image/", 0) == 0 || type == "application/pdf") return true;
  const std::string name = core::ascii_lower(filename);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  for (const char* ok : {"pdf", "png", "jpg", "tif", "jpeg", "tiff", "webp"}) {
    if (ext == ok) return true;
  }
  return false;
}

bool is_einvoice_attachment(std::string_view content_type, std::string_view filename, std::string_view bytes) {
  return documents::may_be_einvoice_file(content_type, filename, bytes) && documents::read_einvoice(bytes).has_value();
}

}  // namespace morvinta::mailbox
