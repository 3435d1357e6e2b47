#pragma once
// Messages that enter the mailbox intake without IMAP (mobile captures,
// client uploads): one message with its one attachment.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage-sqlite/pool.hpp"

namespace morvinta::storage {

struct UploadedMessage {
  std::string company_id;
  std::string folder;  // "MOBILE", "CLIENT", ...
  std::string source;  // 'imap' or 'client_upload', as the column admits
  std::string sender;
  std::string subject;
  std::string received_at;    // "%Y-%m-%d %H:%M:%S" UTC
  std::int64_t wanted_uid = 0;  // the arrival in milliseconds since 1970
  std::string filename;
  std::string content_type;
  std::string_view bytes;
};

// Inserts the pending message and its attachment; returns the message id.
// The uid is the wanted one, or the next free one of the company's folder
// when an earlier message took it (two arrivals in one millisecond).
// REQUIRES: inside a write transaction on `lease`. Throws the database error.
std::int64_t insert_uploaded_message(Lease& lease, const UploadedMessage& message);

}  // namespace morvinta::storage
