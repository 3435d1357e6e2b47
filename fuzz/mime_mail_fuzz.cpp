// The mail reader of the mailbox intake over any bytes (it never throws).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules/mailbox/mime_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)morvinta::mailbox::parse_mail(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
