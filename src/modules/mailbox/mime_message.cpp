/*
 * Turns the raw bytes of a mail into a ParsedMail by way of GMime. parse_mail sets the library up
 * once, builds the message from memory, reads its headers and then walks its parts, where visit
 * appends each kept file through the pointer in Walk. GMime lends out most of its strings and
 * buffers, so they are copied into std::string while the message or stream that owns them is
 * alive.
 */
#include "modules/mailbox/mime_message.hpp"

#include <gmime/gmime.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace morvinta::mailbox {

namespace {

// Must run before any other GMime call. call_once makes concurrent first calls wait until the
// setup is complete.
void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    // Header words and raw 8-bit headers in an undeclared charset: UTF-8
    // when they are valid, else Windows-1252.
    static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    // Set on the default options because parse_mail passes nullptr for options, which means these.
    g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
  });
}

// Deleter that lets unique_ptr drop a GObject reference on every return path.
template <class T>
struct Unref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};

// Depth-first search: an empty group is passed over and the next entry tried, while the first
// mailbox found directly in the list ends the search, even without an address.
std::string first_address(InternetAddressList* list) {
  if (list == nullptr) return "";
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      return addr ? addr : "";
    }
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      std::string inner = first_address(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
      if (!inner.empty()) return inner;
    }
  }
  return "";
}

struct Walk {
  std::vector<FetchedAttachment>* out;
};

// Called for each part of the tree. Multipart containers and attached messages are not GMimePart
// objects and are passed over.
void visit(GMimeObject* /*parent*/, GMimeObject* part, gpointer data) {
  auto* walk = static_cast<Walk*>(data);
  if (!GMIME_IS_PART(part)) return;
  GMimePart* leaf = GMIME_PART(part);
  const bool has_type_header = g_mime_object_get_header(part, "Content-Type") != nullptr;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
  const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
  // An XML file sent as text ("text/xml", inline) is a file all the same: an
  // e-invoice often comes that way.
  const bool is_text = has_type_header && media && g_ascii_strcasecmp(media, "text") == 0 &&
                       !(subtype && g_ascii_strcasecmp(subtype, "xml") == 0);
  // A part marked as attachment is kept whatever its type. Of the rest, an inline image/png or
  // text/xml is kept, while text/plain, text/html and parts without a type header are taken for
  // the mail's own text.
  if (!g_mime_part_is_attachment(leaf) && (is_text || !has_type_header)) return;

  FetchedAttachment att;
  const char* name = g_mime_part_get_filename(leaf);
  att.filename = name ? name : "attachment";
  if (has_type_header && type) {
    att.content_type =
        std::string(media ? media : "") + (subtype && *subtype ? std::string("/") + subtype : std::string());
  } else {
    att.content_type = "application/octet-stream";
  }
  GMimeDataWrapper* content = g_mime_part_get_content(leaf);
  if (content) {
    std::unique_ptr<GMimeStream, Unref<GMimeStream>> mem(g_mime_stream_mem_new());
    // Writing through the wrapper undoes the transfer encoding, so base64 content arrives as the
    // file's real bytes.
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    // The array belongs to the memory stream and goes with it, hence the copy.
    if (bytes) att.bytes.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  }
  walk->out->push_back(std::move(att));
}

}  // namespace

std::optional<ParsedMail> parse_mail(std::string_view raw) {
  init_gmime();
  std::unique_ptr<GMimeStream, Unref<GMimeStream>> stream(
      g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  std::unique_ptr<GMimeParser, Unref<GMimeParser>> parser(g_mime_parser_new_with_stream(stream.get()));
  std::unique_ptr<GMimeMessage, Unref<GMimeMessage>> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return std::nullopt;
  ParsedMail mail;
  mail.sender = first_address(g_mime_message_get_from(message.get()));
  const char* subject = g_mime_message_get_subject(message.get());
  mail.subject = subject ? subject : "";
  if (GDateTime* date = g_mime_message_get_date(message.get())) {
    gchar* text = g_date_time_format(date, "%Y-%m-%dT%H:%M:%S");
    std::string stamp = text ? text : "";
    g_free(text);
    const auto offset_minutes = static_cast<long>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE);
    if (offset_minutes == 0) {
      stamp += "Z";
    } else {
      // The sign is written separately, so hours and minutes are taken from the absolute value:
      // -330 gives 330, then 5 and 30, so "-05:30".
      const long a = std::labs(offset_minutes);
      stamp += fmt::format("{}{:02}:{:02}", offset_minutes > 0 ? '+' : '-', a / 60, a % 60);
    }
    mail.date = std::move(stamp);
  }
  Walk walk{&mail.attachments};
  g_mime_message_foreach(message.get(), visit, &walk);
  return mail;
}

}  // namespace morvinta::mailbox
