#pragma once
// The request records of "/api/v1/integrations" and its drafts, declared once.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "http/records/company_query.hpp"
#include "http/records/records.hpp"
#include "modules/integrations/suggestion.hpp"

namespace morvinta::integrations {

inline Json empty_json_object() { return Json::object(); }

using CompanyQuery = http::records::CompanyQuery;
// The routes on one integration or draft, which all require its id.
using CompanyIdQuery = http::records::CompanyIdQuery;

struct DraftListQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> status;
  std::optional<std::string> integration_id;
  std::optional<std::int64_t> limit;
  static constexpr std::string_view query_name = "DraftListQuery";
  static constexpr auto query_fields() {
    using Q = DraftListQuery;
    return std::make_tuple(rec::field("company_id", &Q::company_id), rec::field("status", &Q::status),
                           rec::field("integration_id", &Q::integration_id), rec::field("limit", &Q::limit));
  }
};

struct Psd2CallbackQuery {
  std::string state;
  std::optional<std::string> code;
  std::optional<std::string> error;
  static constexpr std::string_view query_name = "Psd2CallbackQuery";
  static constexpr auto query_fields() {
    using Q = Psd2CallbackQuery;
    return std::make_tuple(rec::field("state", &Q::state), rec::field("code", &Q::code),
                           rec::field("error", &Q::error));
  }
};

struct CreatePayload {
  std::optional<std::string> company_id;
  std::string provider;
  std::string name;
  bool sandbox = false;
  Json credentials;
  Json config;
  std::optional<std::string> sync_journal_id;
  std::int64_t sync_interval_minutes = 15;
  static constexpr std::string_view record_name = "CreatePayload";
  static constexpr auto record_fields() {
    using P = CreatePayload;
    return std::make_tuple(rec::field("company_id", &P::company_id, rec::defaults_to_none), rec::field("provider", &P::provider),
                           rec::field("name", &P::name), rec::field("sandbox", &P::sandbox, rec::defaults_to(false)),
                           rec::field("credentials", &P::credentials),
                           rec::field("config", &P::config, rec::defaults_with(&empty_json_object)),
                           rec::field("sync_journal_id", &P::sync_journal_id, rec::defaults_to_none),
                           rec::field("sync_interval_minutes", &P::sync_interval_minutes,
                                      rec::defaults_to(std::int64_t{15})));
  }
};

struct IntegrationUpdate {
  std::optional<std::string> name;
  std::optional<bool> enabled;
  std::optional<bool> sandbox;
  std::optional<Json> credentials;
  std::optional<Json> config;
  rec::Tristate<std::string> sync_journal_id;
  std::optional<std::int64_t> sync_interval_minutes;
  static constexpr std::string_view record_name = "IntegrationUpdate";
  static constexpr auto record_fields() {
    using U = IntegrationUpdate;
    return std::make_tuple(rec::field("name", &U::name), rec::field("enabled", &U::enabled),
                           rec::field("sandbox", &U::sandbox), rec::field("credentials", &U::credentials),
                           rec::field("config", &U::config), rec::field("sync_journal_id", &U::sync_journal_id),
                           rec::field("sync_interval_minutes", &U::sync_interval_minutes));
  }
};

struct StartConsentBody {
  std::optional<std::string> company_id;
  std::string id;
  std::string bank_id;
  std::optional<std::string> market;
  static constexpr std::string_view record_name = "StartConsentBody";
  static constexpr auto record_fields() {
    using B = StartConsentBody;
    return std::make_tuple(rec::field("company_id", &B::company_id), rec::field("id", &B::id),
                           rec::field("bank_id", &B::bank_id), rec::field("market", &B::market, rec::defaults_to_none));
  }
};

struct ConfirmBody {
  std::optional<std::string> journal_id;
  static constexpr std::string_view record_name = "ConfirmBody";
  static constexpr auto record_fields() {
    return std::make_tuple(rec::field("journal_id", &ConfirmBody::journal_id, rec::defaults_to_none));
  }
};

struct UpdateBody {
  std::optional<SuggestedBooking> suggestion;
  std::optional<std::string> matched_invoice_id;
  std::optional<std::string> matched_relation_id;
  static constexpr std::string_view record_name = "UpdateBody";
  static constexpr auto record_fields() {
    using B = UpdateBody;
    return std::make_tuple(rec::field("suggestion", &B::suggestion, rec::defaults_to_none),
                           rec::field("matched_invoice_id", &B::matched_invoice_id, rec::defaults_to_none),
                           rec::field("matched_relation_id", &B::matched_relation_id, rec::defaults_to_none));
  }
};

}  // namespace morvinta::integrations
