/*
 * Mails the members of an approver group about one matched rule. notify_approvers checks the
 * settings, collects the addresses, composes one text and sends it to each address in turn.
 * Failures end in the log or in an empty recipient list, so standard exceptions do not reach the
 * after-commit callback that calls it once per rule.
 */
#include "modules/approvals/notify.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "modules/mail/mail.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"

namespace morvinta::approvals {

namespace {

constexpr std::string_view kLogTarget = "morvinta_api::approvals::notify";

// DISTINCT removes double addresses within one group only: someone in the groups of two matched
// rules gets a mail for each.
std::vector<std::string> recipients(storage::Pool& pool, std::string_view company_id, std::string_view group_id) {
  std::vector<std::string> out;
  try {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT DISTINCT u.email FROM user_groups ug JOIN users u ON u.id = ug.user_id "
                           "WHERE ug.company_id = ?1 AND ug.group_id = ?2 AND u.active = 1 AND u.email IS NOT NULL "
                           "AND u.email <> ''");
    q->bind(1, std::string(company_id));
    q->bind(2, std::string(group_id));
    while (q->executeStep()) out.push_back(q->getColumn(0).isText() ? q->getColumn(0).getString() : "");
  } catch (const std::exception&) {
    // Rows read before the failure are dropped too, so a group is never mailed in part because of
    // a broken read.
    out.clear();  // a failed read counts as nobody to tell
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> compose_approval_request_mail(std::string_view rule_name, std::string_view mode,
                                                                  const ApprovalSubject& subject) {
  std::string short_form;
  std::string detail;
  if (const auto* booking = std::get_if<BookingSubject>(&subject)) {
    short_form = fmt::format("boeking #{} in dagboek {}", booking->transaction_id, booking->journal_id);
    detail = fmt::format("Boeking #{} in dagboek {}\nOmschrijving: {}\n", booking->transaction_id, booking->journal_id,
                         booking->description);
  } else {
    const auto& change = std::get<EntitySubject>(subject);
    // For entity type "relation", operation "update" and id "12" the title part becomes
    // "relation-update #12"; without an id it is "relation-update".
    const std::string suffix = change.entity_id ? " #" + *change.entity_id : "";
    short_form = fmt::format("{}-{}{}", change.entity_type, change.operation, suffix);
    detail = fmt::format("Entiteit: {}\nBewerking: {}{}\n", change.entity_type, change.operation, suffix);
  }
  // Any mode other than "hard" gets the soft wording.
  const std::string_view mode_line =
      mode == "hard" ? "BLOKKEREND \xE2\x80\x94 telt niet mee tot er een beslissing is"
                     : "ZACHT \xE2\x80\x94 verandering is al actief; jouw oordeel komt in de audit-trail";
  std::string body = fmt::format(
      "Beste,\n\nEr staat een goedkeuringsverzoek op je te wachten.\n\nRegel: {}\nModus: {}\n{}\n"
      "Open Morvinta \xE2\x86\x92 Goedkeuringen om te beslissen.\n\n"
      "(Deze mail is automatisch verstuurd. Wil je geen meldingen meer? Zet 'Goedkeuringen \xE2\x86\x92 E-mail' uit "
      "in Instellingen.)\n",
      rule_name, mode_line, detail);
  return {"Goedkeuring gevraagd: " + short_form, std::move(body)};
}

void notify_approvers(storage::Pool& pool, std::string_view company_id, std::string_view group_id,
                      std::string_view rule_name, std::string_view mode, const ApprovalSubject& subject) {
  try {
    // Only the exact texts "true" and "1" keep the mails on; "True" or "yes" stops here.
    const std::string on = storage::get_setting(pool, company_id, "approval.notify.email", "true");
    if (on != "true" && on != "1") return;
    // The mail host is looked up under "default", not under the company, so an empty host there
    // stops the mails of every company.
    if (storage::get_setting(pool, "default", "smtp_host", "").empty()) return;
    const auto addresses = recipients(pool, company_id, group_id);
    if (addresses.empty()) return;
    const auto [title, body] = compose_approval_request_mail(rule_name, mode, subject);
    for (const auto& address : addresses) {
      if (address.empty()) continue;
      // A returned failure is logged and the next address is still tried, whereas an exception
      // ends the loop for the remaining addresses.
      if (const auto failure = http::send_email(pool, address, title, body)) {
        core::log::warnf(kLogTarget, "approval-mail naar {} mislukt: {}", address, *failure);
      }
    }
  } catch (const std::exception& e) {
    // The mail is advice only; the requests stand.
    core::log::warnf(kLogTarget, "approval-mail mislukt: {}", e.what());
  }
}

}  // namespace morvinta::approvals
