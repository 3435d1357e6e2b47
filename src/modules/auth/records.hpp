#pragma once
// The request and response records of the routes under "/api/v1/auth",
// declared once. Passwords, codes and tokens are carried as plain text
// fields; the handlers judge them.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"
#include "http/records/rows.hpp"

namespace morvinta::auth {
using namespace morvinta::http;

// ---- sign-in, set-up, second factor ------------------------------------------

struct LoginRequest {
  std::string username;
  std::string password;
};

struct SetupBody {
  std::string username;
  std::string password;
  std::optional<std::string> display_name;
};

// Declares no fields: any object (and the empty array) is accepted.
struct TotpSetupBody {};

struct TotpVerifyBody {
  std::string code;
};

struct TotpDisableBody {
  std::string password;
};

struct TotpLoginBody {
  std::string session_id;
  std::string code;
};

// ---- user administration -------------------------------------------------------

struct CreateUserBody {
  std::string username;
  std::string password;
  std::string display_name;
  std::optional<std::vector<std::string>> companies;
  std::vector<std::string> groups;
};

struct UpdateUserBody {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<bool> active;
  std::optional<std::string> email;
};

struct SetUserGroupsBody {
  std::string user_id;
  std::string company_id;
  std::vector<std::string> groups;
};

struct SetCompaniesBody {
  std::string user_id;
  std::vector<std::string> companies;
};

struct ChangePasswordBody {
  std::string user_id;
  std::string new_password;
};

struct AdminResetPasswordBody {
  std::string user_id;
};

struct CreateApiKeyBody {
  std::string name;
  std::string company_id;
  std::optional<std::string> user_id;
};

// ---- own account, resets, invitations ----------------------------------------

struct ChangeOwnPasswordBody {
  std::string current_password;
  std::string new_password;
};

struct ChangeLocaleBody {
  std::string locale;
};

struct ForgotPasswordBody {
  std::string email;
};

struct ResetPasswordTokenBody {
  std::string token;
  std::string new_password;
};

struct InviteClientBody {
  std::string company_id;
  std::string email;
  std::string display_name;
  std::optional<std::vector<std::string>> group_ids;
};

struct AcceptInviteBody {
  std::string token;
  std::string password;
};

// ---- query strings ---------------------------------------------------------------

using CompanyQuery = http::records::CompanyQuery;

using IdQuery = http::records::IdQuery;

struct TokenQuery {
  std::string token;
};

// ---- rows of the lists -----------------------------------------------------------

// One group a listed user holds, per company.
struct UserGroupRow {
  std::string id;
  std::string name;
  std::string company_id;
};

// Neither the key nor its hash, prefix or owner id is ever listed.
struct ApiKeyRow {
  std::string id;
  std::string name;
  std::string company_id;
  bool active = false;
  std::string created_at;
  std::string username;
};

}  // namespace morvinta::auth

namespace morvinta::http::records {

namespace auth_records = morvinta::auth;

template <>
struct RecordSpec<auth_records::LoginRequest> {
  using R = auth_records::LoginRequest;
  static constexpr std::string_view name = "LoginRequest";
  static constexpr auto fields = std::make_tuple(field("username", &R::username), field("password", &R::password));
};

template <>
struct RecordSpec<auth_records::SetupBody> {
  using R = auth_records::SetupBody;
  static constexpr std::string_view name = "SetupBody";
  static constexpr auto fields = std::make_tuple(field("username", &R::username), field("password", &R::password),
                                                 field("display_name", &R::display_name, defaults_to_none));
};

template <>
struct RecordSpec<auth_records::TotpSetupBody> {
  static constexpr std::string_view name = "TotpSetupBody";
  static constexpr auto fields = std::make_tuple();
};

template <>
struct RecordSpec<auth_records::TotpVerifyBody> {
  using R = auth_records::TotpVerifyBody;
  static constexpr std::string_view name = "TotpVerifyBody";
  static constexpr auto fields = std::make_tuple(field("code", &R::code));
};

template <>
struct RecordSpec<auth_records::TotpDisableBody> {
  using R = auth_records::TotpDisableBody;
  static constexpr std::string_view name = "TotpDisableBody";
  static constexpr auto fields = std::make_tuple(field("password", &R::password));
};

template <>
struct RecordSpec<auth_records::TotpLoginBody> {
  using R = auth_records::TotpLoginBody;
  static constexpr std::string_view name = "TotpLoginBody";
  static constexpr auto fields = std::make_tuple(field("session_id", &R::session_id), field("code", &R::code));
};

template <>
struct RecordSpec<auth_records::CreateUserBody> {
  using R = auth_records::CreateUserBody;
  static constexpr std::string_view name = "CreateUserBody";
  static constexpr auto fields =
      std::make_tuple(field("username", &R::username), field("password", &R::password),
                      field("display_name", &R::display_name), field("companies", &R::companies, defaults_to_none),
                      field("groups", &R::groups, defaults_to_empty));
};

template <>
struct RecordSpec<auth_records::UpdateUserBody> {
  using R = auth_records::UpdateUserBody;
  static constexpr std::string_view name = "UpdateUserBody";
  static constexpr auto fields = std::make_tuple(field("id", &R::id), field("display_name", &R::display_name),
                                                 field("active", &R::active), field("email", &R::email));
};

template <>
struct RecordSpec<auth_records::SetUserGroupsBody> {
  using R = auth_records::SetUserGroupsBody;
  static constexpr std::string_view name = "SetUserGroupsBody";
  static constexpr auto fields = std::make_tuple(field("user_id", &R::user_id),
                                                 field("company_id", &R::company_id, defaults_to("default")),
                                                 field("groups", &R::groups));
};

template <>
struct RecordSpec<auth_records::SetCompaniesBody> {
  using R = auth_records::SetCompaniesBody;
  static constexpr std::string_view name = "SetCompaniesBody";
  static constexpr auto fields = std::make_tuple(field("user_id", &R::user_id), field("companies", &R::companies));
};

template <>
struct RecordSpec<auth_records::ChangePasswordBody> {
  using R = auth_records::ChangePasswordBody;
  static constexpr std::string_view name = "ChangePasswordBody";
  static constexpr auto fields =
      std::make_tuple(field("user_id", &R::user_id), field("new_password", &R::new_password));
};

template <>
struct RecordSpec<auth_records::AdminResetPasswordBody> {
  using R = auth_records::AdminResetPasswordBody;
  static constexpr std::string_view name = "AdminResetPasswordBody";
  static constexpr auto fields = std::make_tuple(field("user_id", &R::user_id));
};

template <>
struct RecordSpec<auth_records::CreateApiKeyBody> {
  using R = auth_records::CreateApiKeyBody;
  static constexpr std::string_view name = "CreateApiKeyBody";
  static constexpr auto fields = std::make_tuple(field("name", &R::name), field("company_id", &R::company_id),
                                                 field("user_id", &R::user_id));
};

template <>
struct RecordSpec<auth_records::ChangeOwnPasswordBody> {
  using R = auth_records::ChangeOwnPasswordBody;
  static constexpr std::string_view name = "ChangeOwnPasswordBody";
  static constexpr auto fields =
      std::make_tuple(field("current_password", &R::current_password), field("new_password", &R::new_password));
};

template <>
struct RecordSpec<auth_records::ChangeLocaleBody> {
  using R = auth_records::ChangeLocaleBody;
  static constexpr std::string_view name = "ChangeLocaleBody";
  static constexpr auto fields = std::make_tuple(field("locale", &R::locale));
};

template <>
struct RecordSpec<auth_records::ForgotPasswordBody> {
  using R = auth_records::ForgotPasswordBody;
  static constexpr std::string_view name = "ForgotPasswordBody";
  static constexpr auto fields = std::make_tuple(field("email", &R::email));
};

template <>
struct RecordSpec<auth_records::ResetPasswordTokenBody> {
  using R = auth_records::ResetPasswordTokenBody;
  static constexpr std::string_view name = "ResetPasswordTokenBody";
  static constexpr auto fields = std::make_tuple(field("token", &R::token), field("new_password", &R::new_password));
};

template <>
struct RecordSpec<auth_records::InviteClientBody> {
  using R = auth_records::InviteClientBody;
  static constexpr std::string_view name = "InviteClientBody";
  static constexpr auto fields =
      std::make_tuple(field("company_id", &R::company_id), field("email", &R::email),
                      field("display_name", &R::display_name), field("group_ids", &R::group_ids, defaults_to_none));
};

template <>
struct RecordSpec<auth_records::AcceptInviteBody> {
  using R = auth_records::AcceptInviteBody;
  static constexpr std::string_view name = "AcceptInviteBody";
  static constexpr auto fields = std::make_tuple(field("token", &R::token), field("password", &R::password));
};

template <>
struct QuerySpec<auth_records::TokenQuery> {
  using R = auth_records::TokenQuery;
  static constexpr std::string_view name = "TokenQuery";
  static constexpr auto fields = std::make_tuple(field("token", &R::token));
};

template <>
struct RecordSpec<auth_records::UserGroupRow> {
  using R = auth_records::UserGroupRow;
  static constexpr std::string_view name = "UserGroupRow";
  static constexpr auto fields = std::make_tuple(field("id", &R::id, from_column("group_id")),
                                                 field("name", &R::name), field("company_id", &R::company_id));
};

template <>
struct RecordSpec<auth_records::ApiKeyRow> {
  using R = auth_records::ApiKeyRow;
  static constexpr std::string_view name = "ApiKeyRow";
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("name", &R::name), field("company_id", &R::company_id),
                      field("active", &R::active), field("created_at", &R::created_at),
                      field("username", &R::username));
};

}  // namespace morvinta::http::records
