// The XML pull reader over any bytes: every event, every start tag's
// attributes, and the references of every text decoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/xml_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace morvinta::core::xml;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    Reader reader(text, Options{.trim_text = (data[0] & 1) != 0});
    for (int skipped = 0;;) {
      const Event ev = reader.next();
      if (ev.kind == EventKind::Eof) break;
      if (ev.kind == EventKind::Start) {
        (void)reader.attributes(ev);
        (void)local_name(ev.name);
        (void)reader.namespace_uri(prefix_of(ev.name));
        if ((data[0] & 2) != 0 && !ev.self_closing && skipped++ % 3 == 0) reader.skip_element(ev);
      }
      (void)reader.line_column(reader.offset());
    }
  } catch (const XmlError&) {
  }
  return 0;
}
