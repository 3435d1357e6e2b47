// Client invitations: an administrator invites a client into one company
// by mail; the client reads the invitation and accepts it with a password.
// The invitation token is the only authorisation of the two public routes,
// so only its SHA-256 digest is stored.
#include <SQLiteCpp/Transaction.h>

#include "http/app_state.hpp"
#include "http/guards.hpp"
#include "modules/mail/mail.hpp"
#include "modules/auth/common.hpp"
#include "modules/auth/handlers.hpp"
#include "modules/auth/records.hpp"
#include "core/api_error.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "storage-sqlite/settings.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

namespace {

using core::ApiError;

constexpr auto kInviteLifetime = std::chrono::hours(24 * 7);

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string invite_mail_subject(const std::string& company_name) {
  return company_name + " \u2014 uitnodiging Morvinta klant-portal";
}

std::string invite_mail_body(const std::string& display_name, const std::string& company_name,
                             const std::string& link) {
  return "Beste " + display_name + ",\n\n" + company_name +
         " heeft een klant-portal voor je klaargezet in Morvinta.\n"
         "Via deze omgeving kun je:\n"
         "- Bonnen en facturen uploaden zodat je accountant ze direct verwerkt\n"
         "- Je administratie meekijken (read-only)\n"
         "- Boekingen markeren als 'priv\u00e9' zodat ze niet zakelijk worden verwerkt\n\n"
         "Klik onderstaande link om een wachtwoord te kiezen en in te loggen:\n\n" +
         link +
         "\n\nDe link is 7 dagen geldig. Zie 'm je niet? Check je spam-map.\n\n"
         "Vragen? Stuur ze rechtstreeks naar " +
         company_name + ".\n";
}

std::string accept_link(storage::Pool& pool, const std::string& token) {
  std::string base = storage::get_setting(pool, "default", "public_base_url", "");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/klant-accept.html?token=" + token;
}

struct Invite {
  std::string company_id;
  std::string email;
  std::string display_name;
  std::string group_ids_json;
  std::string expires_at;
  std::string company_name;
};

// The open, unexpired invitation of a token, or the refusal that says why not.
Invite open_invite(SQLite::Database& db, const std::string& token, core::Timestamp now) {
  SQLite::Statement q(db,
                      "SELECT i.company_id, i.email, i.display_name, i.group_ids_json, i.expires_at, i.used_at, "
                      "c.name FROM user_invites i LEFT JOIN companies c ON c.id = i.company_id WHERE i.token = ?1");
  q.bind(1, core::sha256_hex(token));
  if (!q.executeStep()) throw ApiError::validation("error.invite.unknown_token");
  if (q.getColumn(5).isText()) throw ApiError::validation("error.invite.already_used");
  Invite invite;
  invite.company_id = q.getColumn(0).getString();
  invite.email = q.getColumn(1).getString();
  invite.display_name = q.getColumn(2).getString();
  invite.group_ids_json = q.getColumn(3).getString();
  invite.expires_at = q.getColumn(4).getString();
  invite.company_name = q.getColumn(6).isText() ? q.getColumn(6).getString() : std::string();
  if (invite.expires_at < core::format_rfc3339_utc(now)) throw ApiError::validation("error.invite.expired");
  return invite;
}

void refuse_existing_user(SQLite::Database& db, const std::string& username) {
  SQLite::Statement q(db, "SELECT 1 FROM users WHERE username = ?1");
  q.bind(1, username);
  if (q.executeStep()) throw ApiError::validation("error.invite.user_exists");
}

std::vector<std::string> stored_group_ids(const std::string& json_text) {
  std::vector<std::string> ids;
  const auto parsed = records::parse_json_text(json_text);
  if (!parsed || !parsed->is_array()) return ids;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};
    ids.push_back(item.get<std::string>());
  }
  return ids;
}

}  // namespace

Response invite_client(RequestContext& ctx) {
  const auto body = ctx.body<InviteClientBody>();
  auto& pool = *ctx.app().pool;
  const std::string inviter = require_admin_permission(pool, ctx.request.headers, "admin.users");
  const auto now = core::now();

  const std::string email = core::unicode_lower(core::trim_unicode(body.email));
  // A line break would reach the mail's To header.
  if (email.find('@') == std::string::npos || has_line_break(email)) {
    throw ApiError::validation("error.invite.invalid_email");
  }
  const std::string display_name = core::trim_unicode(body.display_name);
  if (display_name.empty()) throw ApiError::validation("error.invite.no_name");

  std::vector<std::string> groups;
  if (body.group_ids && !body.group_ids->empty()) {
    groups = *body.group_ids;
  } else {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT id FROM groups WHERE company_id = ?1 AND name = 'Klant' AND is_system = 1 LIMIT 1");
    q->bind(1, body.company_id);
    if (!q->executeStep()) throw ApiError::validation("error.invite.no_klant_group");
    groups.push_back(q->getColumn(0).getString());
  }
  const std::string company_name = storage::get_setting(pool, body.company_id, "company_name", body.company_id);
  // The company name stands in the subject.
  if (has_line_break(company_name)) throw ApiError::validation("error.invite.invalid_company_name");

  const std::string token = core::random_prefixed_id("");
  const std::string expires_at = core::format_rfc3339_utc(now + kInviteLifetime);
  {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    storage::CachedQuery q(lease,
                           "INSERT INTO user_invites (token, company_id, email, display_name, group_ids_json, "
                           "invited_by, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    q->bind(1, core::sha256_hex(token));
    q->bind(2, body.company_id);
    q->bind(3, email);
    q->bind(4, display_name);
    q->bind(5, nlohmann::json(groups).dump());
    q->bind(6, inviter);
    q->bind(7, expires_at);
    q->exec();
    tx.commit();
  }
  const std::string link = accept_link(pool, token);
  std::string mail_status = "sent";
  if (const auto failure = send_email(pool, email, invite_mail_subject(company_name),
                                      invite_mail_body(display_name, company_name, link))) {
    core::log::warnf(kTarget, "invite-mail mislukt: {}", *failure);
    mail_status = "failed";
  }
  audit(pool, body.company_id, "client_invite", "user", email, "mail=" + mail_status + " expires=" + expires_at);
  Json out = Json::object();
  out["status"] = "invited";
  out["token"] = token;
  out["expires_at"] = expires_at;
  out["accept_url"] = link;
  out["mail_status"] = mail_status;
  return Response::json(out);
}

Response invite_info(RequestContext& ctx) {
  const auto query = ctx.query<TokenQuery>();
  auto lease = ctx.app().pool->acquire();
  const Invite invite = open_invite(lease.db(), query.token, core::now());
  Json out = Json::object();
  out["email"] = invite.email;
  out["display_name"] = invite.display_name;
  out["company_name"] = invite.company_name;
  out["expires_at"] = invite.expires_at;
  return Response::json(out);
}

Response accept_invite(RequestContext& ctx) {
  const auto body = ctx.body<AcceptInviteBody>();
  auto& pool = *ctx.app().pool;
  const auto now = core::now();
  require_acceptable_password(body.password, "error.invite.password_too_short");
  {
    // Refusals come before the costly hashing.
    auto lease = pool.acquire();
    const Invite invite = open_invite(lease.db(), body.token, now);
    refuse_existing_user(lease.db(), invite.email);
  }
  const std::string hash = ctx.app().passwords->hash(body.password);
  const std::string user_id = core::random_uuid_v4();
  Invite invite;
  {
    auto lease = pool.acquire();
    // Tested again under the write lock: an invitation makes one account.
    storage::WriteTransaction tx(lease);
    invite = open_invite(lease.db(), body.token, now);
    refuse_existing_user(lease.db(), invite.email);
    SQLite::Statement insert(lease.db(),
                             has_legacy_role_column(lease.db())
                                 ? "INSERT INTO users (id, username, password_hash, display_name, email, role) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, 'Boekhouder')"
                                 : "INSERT INTO users (id, username, password_hash, display_name, email) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, user_id);
    insert.bind(2, invite.email);
    insert.bind(3, hash);
    insert.bind(4, invite.display_name);
    insert.bind(5, invite.email);
    insert.exec();
    link_user_company(lease.db(), user_id, invite.company_id);
    for (const auto& group : stored_group_ids(invite.group_ids_json)) {
      add_user_group(lease.db(), invite.company_id, user_id, group);
    }
    SQLite::Statement used(lease.db(), "UPDATE user_invites SET used_at = ?2 WHERE token = ?1 AND used_at IS NULL");
    used.bind(1, core::sha256_hex(body.token));
    used.bind(2, core::format_rfc3339_utc(now));
    used.exec();
    tx.commit();
  }
  audit(pool, invite.company_id, "client_invite_accepted", "user", user_id, invite.email);
  Json out = Json::object();
  out["status"] = "activated";
  out["user_id"] = user_id;
  out["username"] = invite.email;
  out["company_id"] = invite.company_id;
  return Response::json(out);
}

}  // namespace morvinta::auth
