/*
 * Stores a message that arrived without IMAP as one pending mailbox row plus one attachment row,
 * tied by the message's rowid. Both inserts rely on the caller's transaction to stand or fall
 * together.
 */
#include "storage-sqlite/mailbox_repo.hpp"

#include <algorithm>

#include "storage-sqlite/statement.hpp"

namespace morvinta::storage {

std::int64_t insert_uploaded_message(Lease& lease, const UploadedMessage& message) {
  std::int64_t uid = message.wanted_uid;
  {
    CachedQuery last(lease, "SELECT MAX(imap_uid) FROM mailbox_messages WHERE company_id = ?1 AND folder = ?2");
    last->bind(1, message.company_id);
    last->bind(2, message.folder);
    // MAX over an empty folder still returns a row, holding NULL, so the wanted uid stands.
    // Otherwise the result lies above every stored uid: with 1005 stored, a wanted 1000 becomes
    // 1006, while 2000 stays.
    if (last->executeStep() && !last->getColumn(0).isNull()) uid = std::max(uid, last->getColumn(0).getInt64() + 1);
  }
  {
    CachedQuery msg(lease,
                    "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, "
                    "attachment_count, status, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 'pending', ?7)");
    msg->bind(1, message.company_id);
    msg->bind(2, uid);
    msg->bind(3, message.folder);
    msg->bind(4, message.sender);
    msg->bind(5, message.subject);
    msg->bind(6, message.received_at);
    msg->bind(7, message.source);
    msg->exec();
  }
  // Read before the attachment insert, which would replace it with its own rowid.
  const std::int64_t message_id = lease.db().getLastInsertRowid();
  CachedQuery att(lease,
                  "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) VALUES (?1, ?2, ?3, ?4)");
  att->bind(1, message_id);
  att->bind(2, message.filename);
  att->bind(3, message.content_type);
  att->bind(4, static_cast<const void*>(message.bytes.data()), static_cast<int>(message.bytes.size()));
  att->exec();
  return message_id;
}

}  // namespace morvinta::storage
