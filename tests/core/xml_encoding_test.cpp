// XML documents brought into UTF-8 by their declared encoding.
#include <gtest/gtest.h>

#include "core/xml_encoding.hpp"

using namespace morvinta::core;

TEST(XmlEncoding, FindsTheDeclaredName) {
  struct Case {
    std::string_view head;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "ISO-8859-1"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding = 'windows-1252' ?>", "windows-1252"},
      {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", std::nullopt},  // past the declaration
      {"<a/>", std::nullopt},
      {" <?xml version=\"1.0\" encoding=\"latin1\"?>", std::nullopt},  // a declaration opens the document
      {"<?xml version=\"1.0\" encoding=\"\"?>", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = find_xml_encoding(c.head);
    ASSERT_EQ(found.has_value(), c.name.has_value()) << c.head;
    if (found) {
      EXPECT_EQ(found->name, *c.name);
      EXPECT_EQ(c.head.substr(found->begin, found->end - found->begin), *c.name);
    }
  }
}

TEST(XmlEncoding, DecodesTheDeclaredEncoding) {
  struct Case {
    std::string bytes, utf8;
  };
  const Case cases[] = {
      // Latin-1 as declared; the declaration then names UTF-8.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d>Cr\xEBme</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>Cr\xC3\xABme</d>"},
      // Latin-1 labels read as Windows-1252: 0x80 is the euro sign.
      {"<?xml version='1.0' encoding='iso-8859-1'?><d>\x80 5</d>",
       "<?xml version='1.0' encoding='UTF-8'?><d>\xE2\x82\xAC 5</d>"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><d>\x93q\x94</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>\xE2\x80\x9Cq\xE2\x80\x9D</d>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><d>\xA4</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>\xE2\x82\xAC</d>"},
      // The declaration decides, as an XML reader reads it, also where the
      // bytes happen to be valid UTF-8.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d>Cr\xC3\xABme</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>Cr\xC3\x83\xC2\xABme</d>"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><d>CAF\xC9\x99</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>CAF\xC3\x89\xE2\x84\xA2</d>"},
      // Declared UTF-8, or declaring no encoding, valid UTF-8 stays as written.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>REN\xC9\x92S</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>REN\xC9\x92S</d>"},
      {"<d>plain</d>", "<d>plain</d>"},
      // US-ASCII that holds only ASCII reads as it stands.
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><d>Cafe &#233;</d>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>Cafe &#233;</d>"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text_as_utf8(c.bytes), c.utf8) << c.bytes;
}

TEST(XmlEncoding, RefusesWhatCannotBeRead) {
  struct Case {
    std::string bytes, reason;
    std::optional<std::size_t> at = std::nullopt;
  };
  const Case cases[] = {
      // US-ASCII has no byte above 0x7F, whatever the bytes would be in
      // another encoding: UTF-8, Windows-1252.
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<d>Caf\xC3\xA9</d>", "stream did not contain valid US-ASCII", 48},
      {"<?xml version='1.0' encoding='ascii'?><d>Caf\xE9</d>", "stream did not contain valid ascii", 44},
      {"<d>Cr\xEBme</d>", "stream did not contain valid UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><d>\xEB</d>", "stream did not contain valid UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"EBCDIC-X\"?><d>\xEB</d>", "unsupported encoding 'EBCDIC-X'"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><d>\xEB</d>", "unsupported encoding 'UTF-16'"},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><d>\x81</d>", "stream did not contain valid Shift_JIS"},
  };
  for (const auto& c : cases) {
    try {
      (void)xml_text_as_utf8(c.bytes);
      ADD_FAILURE() << c.bytes;
    } catch (const XmlEncodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
      EXPECT_EQ(e.at, c.at) << c.bytes;
    }
    // Its pieces, likewise.
    try {
      decode_xml_text(c.bytes, 4, [](std::string_view, std::size_t) {});
      ADD_FAILURE() << c.bytes;
    } catch (const XmlEncodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
}

TEST(XmlEncoding, PiecesJoinToTheWholeText) {
  std::string bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d>";
  for (int i = 0; i < 1000; ++i) bytes += "caf\xE9 ";
  bytes += "</d>";
  std::string joined;
  std::size_t last_done = 0;
  decode_xml_text(bytes, 7, [&](std::string_view utf8, std::size_t done) {
    EXPECT_GE(done, last_done);
    last_done = done;
    joined += utf8;
  });
  EXPECT_EQ(last_done, bytes.size());
  EXPECT_EQ(joined, xml_text_as_utf8(bytes));
  EXPECT_NE(joined.find("caf\xC3\xA9 caf\xC3\xA9"), std::string::npos);
}
