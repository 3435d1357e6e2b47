/*
 * Turns an XML document into a tree of Records shaped by a RecordDesc, in one forward pass.
 * read_records drives a RecordReader, which finds the root element and calls read_record for it
 * and, recursively, for the described record elements below it; find_field matches attributes,
 * text and child elements to field slots. Scalars are checked and stored, while list items are
 * either kept in the tree or passed to a callback once complete. Reader failures and data that
 * doesn't fit the description both reach the caller as RecordError. The Record accessors then look
 * values up by field name.
 */
#include "formats/xml_records.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/xml_reader.hpp"

namespace morvinta::formats {

namespace {

using core::xml::Event;
using core::xml::EventKind;

constexpr std::string_view kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// A text as the message quotes it: in double quotes, escaped and cut short.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  // The text is cut before quotes are escaped, so the added backslashes don't count towards the
  // excerpt's length.
  for (const char c : core::excerpt(text)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An element name as the message quotes it: bytes outside printable ASCII in hex.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // Where char is signed, a byte such as 0xc3 would be negative and print as a negative hex
    // number; the cast makes it \xc3.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Callers rely on this never returning: in read_root the text case would otherwise run on into the
// Eof case.
[[noreturn]] void invalid_type(std::string_view text, std::string_view expected) {
  throw RecordError(fmt::format("invalid type: string {}, expected {}", quoted_text(text), expected));
}

std::string struct_name(const RecordDesc& desc) { return "struct " + std::string(desc.name); }

// Takes an optional sign and then decimal digits only, over the whole text: "+7" gives 7, while
// "", "-", " 7" and "7.0" are refused. For U8 a minus counts as a bad digit, so even "-0" fails.
std::int64_t to_integer(const std::string& text, ValueKind kind) {
  const std::string_view expected = kind == ValueKind::U8 ? "u8" : kind == ValueKind::I32 ? "i32" : "i64";
  const bool is_signed = kind != ValueKind::U8;
  std::string_view digits = text;
  bool negative = false;
  // The plus has to be stripped because std::from_chars doesn't accept one.
  if (!digits.empty() && (digits.front() == '+' || (is_signed && digits.front() == '-'))) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) invalid_type(text, expected);
  for (const char c : digits) {
    if (c < '0' || c > '9') invalid_type(text, expected);
  }
  // Parse with the sign so that the smallest i64 still fits.
  const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  // Digits alone can still overflow: "9223372036854775808" passes the loop above and is refused
  // here through the error code.
  if (ec != std::errc{} || end != signed_digits.data() + signed_digits.size()) invalid_type(text, expected);
  // So far only the 64-bit range is checked, so the narrower kinds are bounded here: "256" fails
  // as U8, "2147483648" as I32.
  if (kind == ValueKind::U8 && value > 255) invalid_type(text, expected);
  if (kind == ValueKind::I32 && (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())) invalid_type(text, expected);
  return value;
}

// Keys carry their origin: "@id" for an attribute, "$text" for character data, the bare local name
// for a child element. Both names of a field lead to the same index, so a record that uses both is
// refused as a duplicate.
std::optional<std::size_t> find_field(const RecordDesc& desc, std::string_view key) {
  for (std::size_t i = 0; i < desc.fields.size(); ++i) {
    const auto& f = desc.fields[i];
    if (f.name == key || (!f.second_name.empty() && f.second_name == key)) return i;
  }
  return std::nullopt;
}

class RecordReader {
 public:
  RecordReader(std::string_view document, const RecordReadOptions& options)
      : reader_(document, core::xml::Options{.trim_text = true, .merge_text = true,
                                             .max_text_bytes = options.max_text_bytes}),
        options_(options) {}

  // Text ahead of the root is an error. Reading stops at the root's end tag, so whatever follows
  // it isn't looked at here.
  Record read_root(const RecordDesc& root) {
    while (true) {
      Event ev = reader_.next();
      switch (ev.kind) {
        case EventKind::Start:
          return read_record(root, ev, 1);
        case EventKind::Text:
        case EventKind::CData:
          invalid_type(ev.text, struct_name(root));
        case EventKind::Eof:
          throw RecordError("unexpected `Event::Eof`");
        case EventKind::End:
          break;  // the reader fails on a stray end tag before this
      }
    }
  }

 private:
  bool is_nil(const Event& start) const {
    if (!options_.honour_nil) return false;
    try {
      for (const auto& attr : reader_.attributes(start)) {
        if (core::xml::local_name(attr.name) != "nil") continue;
        const std::string_view prefix = core::xml::prefix_of(attr.name);
        // An unprefixed attribute belongs to no namespace, so a plain nil="true" doesn't count.
        if (prefix.empty()) continue;
        const auto uri = reader_.namespace_uri(prefix);
        if (uri && *uri == kSchemaInstance && (attr.value == "true" || attr.value == "1")) return true;
      }
    } catch (const core::xml::XmlError&) {
      // A faulty attribute list marks nothing nil.
    }
    return false;
  }

  // The character data of a text element; its own attributes are ignored.
  std::string read_text_element() {
    // Text and CDATA arrive as separate events and are joined in order. An empty element gives "",
    // which is a present value for a Text field but an error for an integer one.
    std::string text;
    while (true) {
      Event ev = reader_.next();
      switch (ev.kind) {
        case EventKind::Text:
        case EventKind::CData:
          text += ev.text;
          break;
        case EventKind::Start:
          throw RecordError(fmt::format("unexpected `Event::Start({})`", quoted_name(ev.name)));
        case EventKind::End:
          return text;
        case EventKind::Eof:
          throw RecordError("unexpected `Event::Eof`");  // the reader fails first on an open element
      }
    }
  }

  void set_scalar(FieldValue& value, const FieldDesc& field, std::string text) {
    // Checks the joined text, which can come from several events. A limit of 0 means no limit.
    if (options_.max_text_bytes != 0 && text.size() > options_.max_text_bytes) {
      throw RecordError(fmt::format("text of `{}` longer than {} bytes", field.name, options_.max_text_bytes));
    }
    value.present = true;
    if (field.kind == ValueKind::U8 || field.kind == ValueKind::I32 || field.kind == ValueKind::I64) {
      value.number = to_integer(text, field.kind);
    }
    value.text = std::move(text);
  }

  // With a callback set for this record type, the item is moved out and the list stays empty
  // though present, so memory doesn't grow with the item count. on_item_in wins over on_item; its
  // holder is still being read, so fields that come after the list aren't filled yet.
  void add_item(const Record& holder, FieldValue& list, const FieldDesc& field, Record&& item) {
    const bool handed_on = field.record == options_.hand_on_items_of && (options_.on_item_in || options_.on_item);
    if (!handed_on) {
      list.records.push_back(std::move(item));
      return;
    }
    if (options_.on_item_in) {
      options_.on_item_in(holder, std::move(item));
    } else {
      options_.on_item(std::move(item));
    }
    if (options_.on_progress) options_.on_progress(reader_.offset());
  }

  Record read_record(const RecordDesc& desc, const Event& start, std::size_t depth) {
    // The root has depth 1 and each nested record adds one, which bounds the recursion.
    if (depth > options_.max_record_depth) {
      throw RecordError(fmt::format("nesting deeper than {} elements", options_.max_record_depth));
    }
    // The record keeps a pointer to its description, so the RecordDesc must outlive it. Slots
    // follow the order of desc.fields.
    Record record{&desc, std::vector<FieldValue>(desc.fields.size())};
    std::vector<bool> seen(desc.fields.size(), false);
    auto claim = [&](std::size_t index) {
      if (seen[index]) throw RecordError(fmt::format("duplicate field `{}`", desc.fields[index].name));
      seen[index] = true;
    };

    // Attributes of a record element are always examined, used or not.
    for (const auto& attr : reader_.attributes(start)) {
      const std::string_view name = attr.name;
      // Declarations keep their full name: xmlns:id becomes "@xmlns:id" and can't be taken for an
      // attribute id. Other prefixes are dropped, so a:id and b:id both claim "@id" and the second
      // is a duplicate.
      const bool declaration = name == "xmlns" || name.starts_with("xmlns:");
      const std::string key = "@" + std::string(declaration ? name : core::xml::local_name(name));
      const auto index = find_field(desc, key);
      if (!index) continue;
      claim(*index);
      const FieldDesc& field = desc.fields[*index];
      if (field.kind == ValueKind::Record || field.kind == ValueKind::List) {
        invalid_type(attr.value, struct_name(*field.record));
      }
      set_scalar(record.fields[*index], field, attr.value);
    }

    // The list being collected: its field and the exact name of its items.
    std::optional<std::size_t> open_list;
    std::string list_item_name;

    while (true) {
      Event ev = reader_.next();
      // Nested reads and skip_element consume their own end tags, so this one closes the current
      // record.
      if (ev.kind == EventKind::End) break;
      if (ev.kind == EventKind::Eof) throw RecordError("unexpected `Event::Eof`");
      if (ev.kind == EventKind::Text || ev.kind == EventKind::CData) {
        // While a list is open, text between its items is an error even if the record has no
        // "$text" field; otherwise such text is ignored.
        if (open_list) invalid_type(ev.text, struct_name(*desc.fields[*open_list].record));
        const auto index = find_field(desc, "$text");
        if (!index) continue;
        // Text split by a child element claims the field twice and is refused, as in x, child, y.
        claim(*index);
        const FieldDesc& field = desc.fields[*index];
        if (field.kind == ValueKind::Record || field.kind == ValueKind::List) {
          invalid_type(ev.text, struct_name(*field.record));
        }
        set_scalar(record.fields[*index], field, std::move(ev.text));
        continue;
      }

      // A child element.
      if (open_list && ev.name == list_item_name) {
        const FieldDesc& field = desc.fields[*open_list];
        add_item(record, record.fields[*open_list], field, read_record(*field.record, ev, depth + 1));
        continue;
      }
      open_list.reset();
      const auto index = find_field(desc, core::xml::local_name(ev.name));
      if (!index) {
        reader_.skip_element(ev);
        continue;
      }
      claim(*index);
      const FieldDesc& field = desc.fields[*index];
      FieldValue& value = record.fields[*index];
      // The field is already claimed, so a nil element stays absent yet still rules out a second
      // one.
      if (field.presence == Presence::Optional && is_nil(ev)) {
        reader_.skip_element(ev);
        continue;
      }
      switch (field.kind) {
        case ValueKind::Text:
        case ValueKind::U8:
        case ValueKind::I32:
        case ValueKind::I64:
          set_scalar(value, field, read_text_element());
          break;
        case ValueKind::Record:
          value.present = true;
          value.records.push_back(read_record(*field.record, ev, depth + 1));
          break;
        case ValueKind::List:
          value.present = true;
          add_item(record, value, field, read_record(*field.record, ev, depth + 1));
          open_list = index;
          list_item_name = std::string(ev.name);
          break;
      }
    }

    for (std::size_t i = 0; i < desc.fields.size(); ++i) {
      const FieldDesc& field = desc.fields[i];
      if (record.fields[i].present) continue;
      if (field.presence == Presence::Required && !seen[i]) {
        throw RecordError(fmt::format("missing field `{}`", field.name));
      }
      // Counts as present but holds nothing: text() then gives an empty string, list() an empty
      // list and record() still null.
      if (field.presence == Presence::DefaultEmpty) record.fields[i].present = true;
    }
    return record;
  }

  core::xml::Reader reader_;
  RecordReadOptions options_;
};

}  // namespace

// An unknown name is a mistake in the calling code, not in the data, hence logic_error instead of
// RecordError.
const FieldValue& Record::field(std::string_view name) const {
  if (desc) {
    if (const auto index = find_field(*desc, name)) return fields[*index];
  }
  throw std::logic_error(fmt::format("record {} has no field {}", desc ? desc->name : "?", name));
}

const std::string* Record::text(std::string_view name) const {
  const auto& value = field(name);
  return value.present ? &value.text : nullptr;
}

// Meaningful for the integer kinds only, as set_scalar fills number for no others.
std::optional<std::int64_t> Record::number(std::string_view name) const {
  const auto& value = field(name);
  if (!value.present) return std::nullopt;
  return value.number;
}

const Record* Record::record(std::string_view name) const {
  const auto& value = field(name);
  return value.present && !value.records.empty() ? &value.records.front() : nullptr;
}

// Empty both for an absent list and for one whose items went to a callback.
const std::vector<Record>& Record::list(std::string_view name) const { return field(name).records; }

// Items handed on before a failure have already reached the callback, so a caller must be ready to
// undo or discard them when this throws.
Record read_records(std::string_view document, const RecordDesc& root, const RecordReadOptions& options) {
  try {
    return RecordReader(document, options).read_root(root);
  } catch (const core::xml::XmlError& e) {
    throw RecordError(e.message());
  }
}

}  // namespace morvinta::formats
