#pragma once
// Reads an XML document into a tree of plain records, each record type
// described once by a table of fields (name, kind, presence).
//
//   extern const RecordDesc kAccount;
//   const FieldDesc kAccountFields[] = {
//       {"Id", ValueKind::Record, Presence::Required, &kAccountId},
//       {"Ccy", ValueKind::Text, Presence::Optional}};
//   const RecordDesc kAccount{"CamtAccount", kAccountFields};
//   Record root = read_records(text, kDocument);          // throws RecordError
//   const std::string* iban = root.record("Acct")->text("IBAN");   // nullptr: absent
//
// Keys: a child element selects a field by its local name (prefixes and
// namespaces ignored), an attribute by "@" + its local name (a namespace
// declaration by its whole name: "@xmlns:xsi"), character data directly in
// the record's element by "$text". Unlisted children are skipped whole.
// The items of a list must stand together: a repeat after another element is
// a duplicate. Texts are taken as decoded and not checked for form; callers
// convert dates and amounts. RecordError::what() is the bare message
// ("missing field `Dt`", "duplicate field `Bal`", the XML reader's texts...).
//
// Reads share nothing: any number may run at the same time.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvinta::formats {

enum class ValueKind { Text, U8, I32, I64, Record, List };
enum class Presence { Required, Optional, DefaultEmpty };

struct RecordDesc;

struct FieldDesc {
  std::string_view name;  // element local name, "@attr" or "$text"
  ValueKind kind = ValueKind::Text;
  Presence presence = Presence::Required;
  const RecordDesc* record = nullptr;  // Record and List
  std::string_view second_name = {};   // another element name for the same field
};

struct RecordDesc {
  std::string_view name;
  std::span<const FieldDesc> fields;
};

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Record;

// One field of a read record; `present` false means absent.
struct FieldValue {
  bool present = false;
  std::string text;             // Text
  std::int64_t number = 0;      // U8, I32, I64
  std::vector<Record> records;  // Record: exactly one; List: the items in document order
};

struct Record {
  const RecordDesc* desc = nullptr;
  std::vector<FieldValue> fields;  // in the order of desc->fields

  // nullptr when the field is absent. Naming a field the record does not
  // declare is a programming error and throws std::logic_error.
  const std::string* text(std::string_view field) const;
  std::optional<std::int64_t> number(std::string_view field) const;
  const Record* record(std::string_view field) const;
  // Empty when absent.
  const std::vector<Record>& list(std::string_view field) const;

  const FieldValue& field(std::string_view name) const;
};

struct RecordReadOptions {
  // The xsi:nil rule: an optional element marked nil="true" (or "1") in the
  // XML Schema instance namespace reads as absent.
  bool honour_nil = true;
  // Records nested deeper than this fail the read; skipped elements are
  // passed over by counting and may nest without limit.
  std::size_t max_record_depth = 256;
  // The items of every list whose item type is `hand_on_items_of` go to
  // `on_item` one at a time as each is read, and are not kept in the tree:
  // a long list costs the memory of one item.
  const RecordDesc* hand_on_items_of = nullptr;
  // A text or attribute value longer than this fails the read; 0: no limit.
  std::size_t max_text_bytes = 0;
  std::function<void(Record&&)> on_item;
  // When set, handed-on items go here instead, with the record whose list
  // holds them as read so far (the fields before the list are filled in).
  std::function<void(const Record& holder, Record&& item)> on_item_in;
  // Called after each handed-on item with how far the document has been
  // read (core::xml::Reader::offset()), so that a caller reading a mapped
  // file can give back the pages behind it.
  std::function<void(std::size_t offset)> on_progress;
};

// REQUIRES: `document` is UTF-8 (callers check it first).
Record read_records(std::string_view document, const RecordDesc& root, const RecordReadOptions& options = {});

}  // namespace morvinta::formats
