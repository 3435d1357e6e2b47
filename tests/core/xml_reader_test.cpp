// The XML pull reader: events, text rules, references, and its failure
// texts with their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml_reader.hpp"

using namespace morvinta::core::xml;

namespace {

// Events as compact text: "<a", ">a" (end), "'text'", "[cdata]", "/a" for
// an empty-element start.
std::vector<std::string> events(std::string_view doc, Options options = {}) {
  Reader reader(doc, options);
  std::vector<std::string> out;
  // Eof ends the loop and is not recorded. An XmlError passes through to the caller, which the
  // depth and text limit tests rely on.
  for (auto ev = reader.next(); ev.kind != EventKind::Eof; ev = reader.next()) {
    switch (ev.kind) {
      case EventKind::Start:
        // An empty-element tag still gets an End event of its own, so b written as an empty
        // element yields "/b" and then ">b". Consumers can pair starts with ends without a special
        // case.
        out.push_back((ev.self_closing ? "/" : "<") + std::string(ev.name));
        break;
      case EventKind::End:
        out.push_back(">" + std::string(ev.name));
        break;
      case EventKind::Text:
        out.push_back("'" + ev.text + "'");
        break;
      case EventKind::CData:
        out.push_back("[" + ev.text + "]");
        break;
      case EventKind::Eof:
        break;
    }
  }
  return out;
}

// The failure of reading the whole document (attributes of every start
// included), or "" when it reads.
XmlError failure(std::string_view doc) {
  Reader reader(doc);
  try {
    for (auto ev = reader.next(); ev.kind != EventKind::Eof; ev = reader.next()) {
      // next() hands out a start tag without checking its attributes; the skip test below gets one
      // with malformed attributes and no error. Without this call the attribute cases in
      // FailureTexts would read as valid documents.
      if (ev.kind == EventKind::Start) reader.attributes(ev);
    }
  } catch (const XmlError& e) {
    return e;
  }
  // The empty message marks success. The failure tests expect a non-empty message, so a document
  // that reads by mistake shows up as a mismatch.
  return XmlError("", 0, 0, 0);
}

using V = std::vector<std::string>;

}  // namespace

TEST(XmlReader, EventsInDocumentOrder) {
  // The declaration and the comment yield no event, but the newline between them is a text event
  // even though it stands outside the root. Markup inside CDATA comes through as plain characters.
  EXPECT_EQ(events("<?xml version=\"1.0\"?>\n<!-- c --><a x=\"1\"><b/>t<![CDATA[<raw>]]></a>"),
            (V{"'\n'", "<a", "/b", ">b", "'t'", "[<raw>]", ">a"}));
  // A leading byte order mark is dropped instead of turning into text before the root.
  EXPECT_EQ(events("\xEF\xBB\xBF<a/>"), (V{"/a", ">a"}));
  // Names keep their prefix as written, and white space before the closing bracket of an end tag
  // is not part of the name.
  EXPECT_EQ(events("<p:a xmlns:p=\"urn:p\"><p:b></p:b  ></p:a>"), (V{"<p:a", "<p:b", ">p:b", ">p:a"}));
  // A ">" inside a quoted attribute value does not end the tag.
  EXPECT_EQ(events("<a x=\"1>2\" y='>'>z</a>"), (V{"<a", "'z'", ">a"}));
  // Entities a document type declares are not used, but the declaration itself is passed over.
  EXPECT_EQ(events("<!DOCTYPE a [<!ENTITY e \"x\"> <!ELEMENT a ANY>]><a>1</a>"), (V{"<a", "'1'", ">a"}));
}

TEST(XmlReader, ReferencesAreDecoded) {
  // Covers the five predefined entities, then decimal and hexadecimal references. The last two
  // need several bytes in UTF-8: 0x20AC takes three and 128512 takes four.
  EXPECT_EQ(events("<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x20AC;&#128512;</a>"),
            (V{"<a", "'<>&'\"AB\xE2\x82\xAC\xF0\x9F\x98\x80'", ">a"}));
  Reader reader("<a v=\"x &amp; &#x79;\" w='it&apos;s'/>");
  const auto start = reader.next();
  const auto attrs = reader.attributes(start);
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].name, "v");
  EXPECT_EQ(attrs[0].value, "x & y");
  // Positions count bytes from just after the opening angle bracket: "a" is at 0, the space at 1
  // and "v" at 2. The attribute failure texts use the same count.
  EXPECT_EQ(attrs[0].position, 2u);
  EXPECT_EQ(attrs[1].value, "it's");
  EXPECT_EQ(reader.attribute(start, "w"), "it's");
  // A missing attribute is an absent value, distinct from one that is present but empty.
  EXPECT_EQ(reader.attribute(start, "missing"), std::nullopt);
}

TEST(XmlReader, TextTrimmingAndMerging) {
  Options trim;
  trim.trim_text = true;
  Options both = trim;
  // Starts from the trimming options, so "both" means trimming and merging together. Merging then
  // affects which edges get trimmed: white space next to a comment or CDATA section is inside the
  // merged text and stays.
  both.merge_text = true;
  struct Case {
    std::string doc;
    Options options;
    V expected;
  };
  // Example of the merged case: " x ", " y " and " z " join with two spaces at each seam, and the
  // outer edges are trimmed, giving "x  y  z". With trimming alone, text before a CDATA section
  // loses its leading space but keeps its trailing one, hence 'x '. Text that is all white space
  // produces no event.
  const std::vector<Case> cases{
      {"<a>  x  </a>", trim, {"<a", "'x'", ">a"}},
      {"<a> \n\t </a>", trim, {"<a", ">a"}},
      {"<a> a &amp; b </a>", trim, {"<a", "'a & b'", ">a"}},
      // Whitespace written as a reference stays: trimming comes first.
      {"<a>&#32;x</a>", trim, {"<a", "' x'", ">a"}},
      {"<a> x <![CDATA[ y ]]> z </a>", both, {"<a", "'x  y  z'", ">a"}},
      {"<a>ab<!--c-->cd</a>", both, {"<a", "'abcd'", ">a"}},
      {"<a> ab <!--c--> cd </a>", both, {"<a", "'ab  cd'", ">a"}},
      {"<a>ab<!--c-->cd</a>", trim, {"<a", "'ab'", "'cd'", ">a"}},
      {"<a> x <![CDATA[ y ]]></a>", trim, {"<a", "'x '", "[ y ]", ">a"}},
      {" <a/> ", trim, {"/a", ">a"}},
      {"<a>  x  </a>", Options{}, {"<a", "'  x  '", ">a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.doc, c.options), c.expected) << c.doc;
}

TEST(XmlReader, FailureTexts) {
  struct Case {
    std::string doc;
    std::string message;
  };
  // Ranges in reference errors are byte offsets within the text or value, not the document: for an
  // unknown "foo" right at the start, 1..4 covers the name after the ampersand. A missing
  // semicolon is reported from the ampersand to the end of the text, so "x & y" gives 2..5. In the
  // duplicate attribute case the first b is at 2 and the second at 8, counted within the tag.
  const std::vector<Case> cases{
      {"<a>", "ill-formed document: start tag not closed: `</a>` not found before end of input"},
      {"<a><b></b>", "ill-formed document: start tag not closed: `</a>` not found before end of input"},
      {"<a", "syntax error: tag not closed: `>` not found before end of input"},
      {"<a></a", "syntax error: tag not closed: `>` not found before end of input"},
      {"<a><!-- x", "syntax error: comment not closed: `-->` not found before end of input"},
      {"<a><![CDATA[x", "syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<!DOCTYPE a", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<?xml version", "syntax error: processing instruction or xml declaration not closed: `?>` not found before end of input"},
      {"<a><!x></a>", "syntax error: unknown or missed symbol in markup"},
      {"<a></b>", "ill-formed document: expected `</a>`, but `</b>` was found"},
      {"</a>", "ill-formed document: close tag `</a>` does not match any open tag"},
      {"<!DOCTYPE >", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
      {"<a>&foo;</a>", "at 1..4: unrecognized entity `foo`"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "at 1..2: unrecognized entity `e`"},
      {"<a>x & y</a>", "Error while escaping character at range 2..5: Cannot find ';' after '&'"},
      {"<a>&#;</a>", "invalid character reference: cannot parse integer from empty string"},
      {"<a>&#x-1;</a>", "invalid character reference: unexpected number sign"},
      {"<a>&#12a;</a>", "invalid character reference: invalid digit found in string"},
      {"<a>&#99999999999;</a>", "invalid character reference: number too large to fit in target type"},
      {"<a>&#xD800;</a>", "invalid character reference: `55296` is not a valid codepoint"},
      {"<a>&#0;</a>", "invalid character reference: 0x0 character is not permitted in XML"},
      {"<a b></a>", "error while parsing attribute: position 3: attribute key must be directly followed by `=` or space"},
      {"<a b c=\"1\"></a>", "error while parsing attribute: position 4: attribute key must be directly followed by `=` or space"},
      {"<a b=></a>", "error while parsing attribute: position 4: `=` must be followed by an attribute value"},
      {"<a b=c></a>", "error while parsing attribute: position 4: attribute value must be enclosed in `\"` or `'`"},
      {"<a b=\"1\" b=\"2\"/>", "error while parsing attribute: position 8: duplicated attribute, previous declaration at position 2"},
      {"<a v=\"&nope;\"/>", "at 1..5: unrecognized entity `nope`"},
      {"<a xmlns:xml=\"urn:x\"/>", "the namespace prefix 'xml' cannot be bound to 'urn:x'"},
      {"<a xmlns:xmlns=\"urn:x\"/>", "the namespace prefix 'xmlns' cannot be bound to 'urn:x'"},
      {"<a xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>",
       "the namespace prefix 'p' cannot be bound to 'http://www.w3.org/XML/1998/namespace'"},
  };
  // Compares message(), which leaves out the position; what() appends line and column, as the next
  // test shows.
  for (const auto& c : cases) EXPECT_EQ(failure(c.doc).message(), c.message) << c.doc;
}

TEST(XmlReader, FailuresCarryLineAndColumn) {
  const auto e = failure("<a>\n  <b>\n  </c>\n</a>");
  EXPECT_EQ(e.message(), "ill-formed document: expected `</b>`, but `</c>` was found");
  EXPECT_EQ(e.line(), 3u);
  EXPECT_EQ(e.column(), 3u);
  EXPECT_STREQ(e.what(), "ill-formed document: expected `</b>`, but `</c>` was found (line 3, column 3)");
  // Columns count characters, not bytes.
  const auto ref = failure("<a>\xC3\xA9\xC3\xA9 &x;</a>");
  EXPECT_EQ(ref.line(), 1u);
  // The ampersand is the seventh character: three for the tag, two accented letters and a space
  // come before it. Counting bytes would give 9.
  EXPECT_EQ(ref.column(), 7u);
  const auto eof = failure("<a>\n<b>");
  EXPECT_EQ(eof.line(), 2u);
  EXPECT_EQ(eof.column(), 4u);
}

TEST(XmlReader, SkippedElementsAreScannedButNotDecoded) {
  // The skipped part holds attributes without values and an unknown entity. Each would fail if it
  // were read normally, so passing shows that skipping checks neither.
  Reader reader("<r><skip a b><x>&bad;<y c></y></x><e/></skip><k>v</k></r>");
  EXPECT_EQ(reader.next().name, "r");
  const auto skip = reader.next();
  EXPECT_EQ(skip.name, "skip");
  reader.skip_element(skip);
  // The end tag of the skipped element has been consumed too, so r alone is still open and the
  // next event is its following child.
  EXPECT_EQ(reader.depth(), 1u);
  const auto k = reader.next();
  EXPECT_EQ(k.name, "k");
  EXPECT_EQ(reader.next().text, "v");

  Reader broken("<r><skip><x></y></skip></r>");
  broken.next();
  const auto s = broken.next();
  try {
    // Skipping still matches tags by name, because it has to find the right end tag.
    broken.skip_element(s);
    FAIL() << "a mismatched end tag inside a skipped element must fail";
  } catch (const XmlError& e) {
    EXPECT_EQ(e.message(), "ill-formed document: expected `</x>`, but `</y>` was found");
  }

  Reader open("<r><skip><x>");
  open.next();
  const auto s2 = open.next();
  // Input that ends inside the skipped element is an error, not a quiet end of the skip.
  EXPECT_THROW(open.skip_element(s2), XmlError);

  Reader empty("<r><skip/><k/></r>");
  empty.next();
  const auto s3 = empty.next();
  // An empty element has its End event still to come. Skipping must take that event, or the next
  // one would be the end of skip instead of k.
  empty.skip_element(s3);
  EXPECT_EQ(empty.next().name, "k");
}

TEST(XmlReader, NamespacesStayPrefixes) {
  Reader reader("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:x xmlns:p=\"urn:q\"/><y/></r>");
  const auto r = reader.next();
  EXPECT_EQ(local_name(r.name), "r");
  // The default namespace is looked up under the empty prefix.
  EXPECT_EQ(reader.namespace_uri(""), "urn:d");
  EXPECT_EQ(reader.namespace_uri("p"), "urn:p");
  const auto x = reader.next();
  EXPECT_EQ(prefix_of(x.name), "p");
  EXPECT_EQ(local_name(x.name), "x");
  // A declaration on an element is in force as soon as its start is returned, and hides the outer
  // binding of the same prefix.
  EXPECT_EQ(reader.namespace_uri("p"), "urn:q");
  // Reading the end event closes the scope, which brings the outer binding of p back for the check
  // that follows.
  reader.next();  // end of p:x
  EXPECT_EQ(reader.namespace_uri("p"), "urn:p");
  EXPECT_EQ(reader.namespace_uri("zz"), std::nullopt);
  // The xml prefix is bound without any declaration in the document.
  EXPECT_EQ(reader.namespace_uri("xml"), "http://www.w3.org/XML/1998/namespace");
}

TEST(XmlReader, DepthLimit) {
  Options options;
  options.max_depth = 3;
  // The limit is inclusive: three nested elements pass and give three starts and three ends.
  EXPECT_EQ(events("<a><b><c/></b></a>", options).size(), 6u);
  try {
    // An empty element counts as a level too, so d is refused as the fourth.
    events("<a><b><c><d/></c></b></a>", options);
    FAIL();
  } catch (const XmlError& e) {
    EXPECT_EQ(e.message(), "nesting deeper than 3 elements");
  }
  // Without a limit, depth costs memory only, no recursion.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  for (int i = 0; i < 20000; ++i) deep += "</a>";
  EXPECT_EQ(events(deep).size(), 40000u);
}

// A text is measured as written, pieces merged across comments and CDATA
// counted together, before any of it is held.
TEST(XmlReader, TextLimit) {
  Options options;
  options.max_text_bytes = 8;
  options.merge_text = true;
  struct Case {
    std::string doc;
    bool refused;
  };
  // Exactly 8 bytes pass and 9 fail. The comment between two halves adds nothing to the count,
  // while 4 bytes of text plus 5 of CDATA make 9. The count starts again for each separate text,
  // so two texts of 4 in different elements are fine.
  const Case cases[] = {{"<a>12345678</a>", false},
                        {"<a>123456789</a>", true},
                        {"<a>1234<!-- c -->5678</a>", false},
                        {"<a>1234<![CDATA[56789]]></a>", true},
                        {"<r><a>1234</a><b>5678</b></r>", false}};
  for (const auto& c : cases) {
    try {
      events(c.doc, options);
      EXPECT_FALSE(c.refused) << c.doc;
    } catch (const XmlError& e) {
      EXPECT_TRUE(c.refused) << c.doc;
      EXPECT_EQ(e.message(), "text longer than 8 bytes");
    }
  }
}

TEST(XmlReader, DecodeReferencesAlone) {
  EXPECT_EQ(decode_references("a&amp;b"), "a&b");
  EXPECT_EQ(decode_references("no refs"), "no refs");
  try {
    // The second argument is where the text begins in the document. It is added to the offset, so
    // the ampersand at 2 is reported at 102, while the range in the message stays relative to the
    // text.
    decode_references("xx&q;", 100);
    FAIL();
  } catch (const XmlError& e) {
    EXPECT_EQ(e.message(), "at 3..4: unrecognized entity `q`");
    EXPECT_EQ(e.offset(), 102u);
  }
}
