/*
 * Turns an identity proved by a provider into a local session and the page that carries it.
 * sign_in_identity looks for the account link first and creates a user only when there is none and
 * the provider allows it; it then opens the session and gathers the names, companies and groups.
 * render_sign_on_page takes that result, writes the user as JSON and escapes it for the script.
 * The password gate may interrupt the creation, so everything before the hash must bear being run
 * again.
 */
#include "modules/oidc/sign_in.hpp"

#include <optional>

#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "core/password.hpp"
#include "core/random_id.hpp"
#include "modules/auth/common.hpp"
#include "storage-sqlite/statement.hpp"
#include "storage-sqlite/storage_error.hpp"
#include "storage-sqlite/write_transaction.hpp"

namespace morvinta::oidc {

namespace {

using core::ApiError;

struct LinkedUser {
  std::string id;
  bool active = false;
};

// Provider and subject together are the key: the same subject at two providers may belong to two
// users. The join gives no row when the linked user is gone.
std::optional<LinkedUser> linked_user(storage::Pool& pool, const OidcIdentity& identity) {
  return storage::with_storage_errors([&]() -> std::optional<LinkedUser> {
    auto lease = pool.acquire();
    storage::CachedQuery q(lease,
                           "SELECT l.user_id, u.active FROM oauth_user_links l JOIN users u ON u.id = l.user_id "
                           "WHERE l.provider_id = ?1 AND l.subject = ?2");
    q->bind(1, identity.provider_id);
    q->bind(2, identity.subject);
    if (!q->executeStep()) return std::nullopt;
    return LinkedUser{q->getColumn(0).getString(), q->getColumn(1).getInt64() == 1};
  });
}

// The user and its link in one transaction: a second first sign-on of the
// same subject at the same moment finds the link the first made once it
// holds the write lock, and signs in as that user. The hash takes its turn
// at the password gate before anything is written (a wait there sets the
// request aside).
std::string create_linked_user(core::PasswordGate& gate, storage::Pool& pool, const OidcIdentity& identity,
                               const std::string& role) {
  const std::string id = core::random_uuid_v4();
  // Without an e-mail address the subject serves as the user name.
  const std::string username = identity.email.value_or(identity.subject);
  // The hashed text is random and neither stored nor returned, so the new account starts without a
  // password that anyone knows.
  const std::string hash = gate.hash(core::random_uuid_v4(), core::PasswordGate::Wait::SetAside);
  std::optional<std::string> linked;
  storage::with_storage_errors([&] {
    auto lease = pool.acquire();
    storage::WriteTransaction tx(lease);
    SQLite::Statement look(lease.db(), "SELECT user_id FROM oauth_user_links WHERE provider_id = ?1 AND subject = ?2");
    look.bind(1, identity.provider_id);
    look.bind(2, identity.subject);
    if (look.executeStep()) {
      linked = look.getColumn(0).getString();
      // Leaves only the lambda, before anything is written; the id and hash made above go unused.
      return;
    }
    // Some databases still have a role column on users. The statement has a fifth parameter only
    // then, so the role may be bound only then; without the column it is not written here.
    const bool with_role = auth::has_legacy_role_column(lease.db());
    SQLite::Statement user(lease.db(), with_role ? "INSERT INTO users (id, username, password_hash, display_name, "
                                                   "role) VALUES (?1, ?2, ?3, ?4, ?5)"
                                                 : "INSERT INTO users (id, username, password_hash, display_name) "
                                                   "VALUES (?1, ?2, ?3, ?4)");
    user.bind(1, id);
    user.bind(2, username);
    user.bind(3, hash);
    user.bind(4, identity.display_name);
    if (with_role) user.bind(5, role);
    user.exec();
    SQLite::Statement link(lease.db(),
                           "INSERT INTO oauth_user_links (provider_id, subject, user_id, email) VALUES (?1, ?2, ?3, ?4)");
    link.bind(1, identity.provider_id);
    link.bind(2, identity.subject);
    link.bind(3, id);
    storage::bind_optional(link, 4, identity.email);
    link.exec();
    tx.commit();
  });
  // A request that found another's link returns before the audit, so one creation gives one
  // "oauth_create" entry.
  if (linked) return *linked;
  auth::audit(pool, "system", "oauth_create", "user", id,
              "Auto-created via " + identity.provider_id + ": " + identity.display_name);
  return id;
}

}  // namespace

// Case counts: "Admin" is known, "admin" is not. Saving a provider checks its default role here.
bool is_known_role(std::string_view role) {
  return role == "Admin" || role == "Boekhouder" || role == "Readonly" || role == "Api";
}

SignedIn sign_in_identity(core::PasswordGate& gate, storage::Pool& pool, const OidcIdentity& identity,
                          bool auto_create_users, const std::string& default_role, core::Timestamp now) {
  SignedIn out;
  if (const auto linked = linked_user(pool, identity)) {
    if (!linked->active) throw ApiError::auth_failed("error.auth.account_deactivated");
    out.user_id = linked->id;
  } else if (!auto_create_users) {
    throw ApiError::auth_failed("No local account linked to this SSO account (" + identity.subject +
                                "). Ask the administrator to link your account.");
  } else {
    out.user_id = create_linked_user(gate, pool, identity, default_role);
  }
  storage::with_storage_errors([&] {
    // Runs before the lease below, because it is given the pool itself and may need a connection
    // of its own.
    out.session_id = auth::open_session(pool, out.user_id, true, now);
    auto lease = pool.acquire();
    storage::CachedQuery q(lease, "SELECT username, display_name FROM users WHERE id = ?1");
    q->bind(1, out.user_id);
    if (!q->executeStep()) throw ApiError::storage("user row not found");
    out.username = q->getColumn(0).getString();
    out.display_name = q->getColumn(1).getString();
  });
  out.companies = storage::with_storage_errors([&] { return auth::user_company_ids(pool, out.user_id); });
  out.groups = auth::user_group_names(pool, out.user_id);
  auth::audit(pool, "system", "oauth_login", "user", out.user_id, "via " + identity.provider_id);
  return out;
}

std::string current_user_text(const SignedIn& user) {
  nlohmann::ordered_json value = {{"id", user.user_id},
                                  {"username", user.username},
                                  {"display_name", user.display_name},
                                  {"groups", user.groups},
                                  {"companies", user.companies}};
  // Compact output. Names can come from the provider, and with `replace` a byte that is not valid
  // UTF-8 becomes the replacement character; the default handler would throw and end the sign-on.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string escape_for_script_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// The user is escaped twice, in this order: as JSON, then for the script string, so the browser
// stores the JSON text exactly. Both items are stored before the address changes, so they are
// there when "/" loads.
std::string render_sign_on_page(const SignedIn& user) {
  return "<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>localStorage.setItem("
         "'sessionId','" +
         escape_for_script_string(user.session_id) + "');localStorage.setItem('currentUser','" +
         escape_for_script_string(current_user_text(user)) +
         "');window.location.href='/';</script><p>Logging in... <a href=\"/\">Click here</a> if you are not "
         "redirected.</p></body></html>";
}

}  // namespace morvinta::oidc
