/*
 * Declares the queries and bodies that the settings handlers read from a request. Each struct
 * pairs its members with a constexpr tuple that ties a field name to a member pointer, and a
 * handler names the struct as the template argument of ctx.query or ctx.body. A new member
 * therefore needs its entry in the tuple as well.
 */
#pragma once
// The records of the settings and monitor routes, declared once.
#include <optional>
#include <string>
#include <tuple>

#include "http/records/records.hpp"

namespace morvinta::settings {
using namespace morvinta::http;

// GET "/" and "/get", and the company of POST "/": absent company means "default".
struct SettingsQuery {
  std::optional<std::string> company_id;
  // Its presence turns GET "/" from the whole list into the answer for this one key; "/get" takes
  // an absent key as an empty one.
  std::optional<std::string> key;

  static constexpr std::string_view query_name = "SettingsQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("company_id", &SettingsQuery::company_id),
                           records::field("key", &SettingsQuery::key));
  }
};

struct SaveSettingBody {
  // Goes before the query's company when a setting is saved, unless it is blank.
  std::optional<std::string> company_id;
  std::string key;
  std::string value;
  // Saving replaces the whole row, so a body without a description also drops the one stored
  // earlier.
  std::optional<std::string> description;

  static constexpr std::string_view record_name = "SaveSettingBody";
  static constexpr auto record_fields() {
    using B = SaveSettingBody;
    return std::make_tuple(records::field("company_id", &B::company_id), records::field("key", &B::key),
                           records::field("value", &B::value),
                           records::field("description", &B::description));
  }
};

// Names a backup by its file name. The password may be left out and is then none, which keeps "not
// given" apart from an empty text.
struct BackupFileBody {
  std::string filename;
  std::optional<std::string> password;

  static constexpr std::string_view record_name = "BackupFileBody";
  static constexpr auto record_fields() {
    return std::make_tuple(records::field("filename", &BackupFileBody::filename),
                           records::field("password", &BackupFileBody::password, records::defaults_to_none));
  }
};

struct RestoreAsScenarioBody {
  std::string filename;
  std::optional<std::string> password;
  // A plain string rather than an optional, because a body without it gets "default".
  std::string source_company_id;

  static constexpr std::string_view record_name = "RestoreAsScenarioBody";
  static constexpr auto record_fields() {
    using B = RestoreAsScenarioBody;
    return std::make_tuple(records::field("filename", &B::filename),
                           records::field("password", &B::password, records::defaults_to_none),
                           records::field("source_company_id", &B::source_company_id, records::defaults_to("default")));
  }
};

struct BackupDownloadQuery {
  // Optional, so a request without a file name still parses and the handler has to deal with the
  // gap itself.
  std::optional<std::string> filename;

  static constexpr std::string_view query_name = "BackupDownloadQuery";
  static constexpr auto query_fields() {
    return std::make_tuple(records::field("filename", &BackupDownloadQuery::filename));
  }
};

struct TestEmailBody {
  // Optional so that send_test_email can answer a missing address and an empty one with the same
  // message.
  std::optional<std::string> to;

  static constexpr std::string_view record_name = "TestEmailBody";
  static constexpr auto record_fields() { return std::make_tuple(records::field("to", &TestEmailBody::to)); }
};

}  // namespace morvinta::settings
