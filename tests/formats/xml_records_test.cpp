// The XML record reader: keys, lists, presence rules, skipping, value
// conversion and its failure messages, over small record descriptions.
#include <gtest/gtest.h>

#include "formats/xml_records.hpp"

using namespace morvinta::formats;

namespace {

// Declared ahead because field tables take addresses of descriptions defined further down:
// kStmtFields uses &kDeep, and kDeepFields needs it for its own description.
extern const RecordDesc kAmount;
extern const RecordDesc kBalance;
extern const RecordDesc kAgent;
extern const RecordDesc kDeep;

// "$text" stands for the element's own text and "@" marks an attribute; other keys are child
// elements.
const FieldDesc kAmountFields[] = {
    {"$text", ValueKind::Text, Presence::Required},
    {"@Ccy", ValueKind::Text, Presence::Optional},
};
// The name given here is not matched against a tag; it shows up in messages such as "expected
// struct CamtStatement".
const RecordDesc kAmount{"CamtAmount", kAmountFields};

const FieldDesc kBalanceFields[] = {
    {"Amt", ValueKind::Record, Presence::Required, &kAmount},
    {"Nr", ValueKind::U8, Presence::Optional},
};
const RecordDesc kBalance{"CamtBalance", kBalanceFields};

// The last value is a second tag accepted for the same field. The result is always found under
// BIC, and using both tags in one record counts as a duplicate.
const FieldDesc kAgentFields[] = {
    {"BIC", ValueKind::Text, Presence::Optional, nullptr, "BICFI"},
};
const RecordDesc kAgent{"CamtFinInst", kAgentFields};

const FieldDesc kStmtFields[] = {
    {"Nm", ValueKind::Text, Presence::Optional},
    {"Bal", ValueKind::List, Presence::DefaultEmpty, &kBalance},
    {"Agt", ValueKind::Record, Presence::Optional, &kAgent},
    {"Big", ValueKind::I64, Presence::Optional},
    {"Deep", ValueKind::Record, Presence::Optional, &kDeep},
};
const RecordDesc kStmt{"CamtStatement", kStmtFields};

// A record type that contains itself, to exercise the depth cap.
const FieldDesc kDeepFields[] = {
    {"Deep", ValueKind::Record, Presence::Optional, &kDeep},
};
const RecordDesc kDeep{"Deep", kDeepFields};

// An empty result means that the record was read; exceptions other than RecordError fail the test.
std::string record_failure(const std::string& xml, const RecordDesc& root = kStmt) {
  try {
    read_records(xml, root);
  } catch (const RecordError& e) {
    return e.what();
  }
  return "";
}

TEST(XmlRecords, TextAttributesAndLists) {
  // One input for many rules: a byte order mark, a prefixed root, a comment between list items, a
  // skipped element that holds its own Bal and Nm, and text after the root, which is not looked
  // at.
  const auto r = read_records(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><s:Stmt xmlns:s=\"urn:x\">"
      "<Nm>  een &amp; twee <!-- x -->drie </Nm>"
      "<Bal><Amt Ccy=\" EUR \">\n  12.50\n </Amt><Nr>+007</Nr></Bal> <!-- between -->"
      "<Bal><Amt><![CDATA[ 1 ]]></Amt></Bal><Bal><Amt>3</Amt></Bal>"
      "<Other><Bal><Amt>x</Amt></Bal><Nm>zz</Nm></Other>"
      "<Agt><BICFI>RABONL2U</BICFI></Agt><Big>-9223372036854775808</Big></s:Stmt>trailing <junk",
      kStmt);
  // The comment splits the text but does not end it: the pieces are joined, and only the outer
  // spaces go.
  EXPECT_EQ(*r.text("Nm"), "een & twee drie");
  const auto& bal = r.list("Bal");
  // The Bal inside Other is not counted, because an unknown element is skipped with all it
  // contains.
  ASSERT_EQ(bal.size(), 3u);
  EXPECT_EQ(*bal[0].record("Amt")->text("$text"), "12.50");
  // Attribute values keep their spaces, unlike element text; CDATA content below keeps them too.
  EXPECT_EQ(*bal[0].record("Amt")->text("@Ccy"), " EUR ");
  // A plus sign and leading zeros are allowed in numbers.
  EXPECT_EQ(bal[0].number("Nr"), 7);
  EXPECT_EQ(*bal[1].record("Amt")->text("$text"), " 1 ");
  EXPECT_EQ(bal[1].record("Amt")->text("@Ccy"), nullptr);
  EXPECT_EQ(*r.record("Agt")->text("BIC"), "RABONL2U");
  EXPECT_EQ(r.number("Big"), INT64_MIN);
  EXPECT_EQ(r.record("Deep"), nullptr);
}

TEST(XmlRecords, PresenceRules) {
  const auto empty = read_records("<Stmt/>", kStmt);
  // DefaultEmpty turns a missing list into an empty one, while a missing Required field is a
  // failure.
  EXPECT_TRUE(empty.list("Bal").empty());
  EXPECT_EQ(empty.text("Nm"), nullptr);

  const auto blank = read_records("<Stmt><Nm/></Stmt>", kStmt);
  // An empty element is present with an empty text; only an absent one gives a null pointer.
  // Callers must tell the two apart before dereferencing.
  ASSERT_NE(blank.text("Nm"), nullptr);
  EXPECT_EQ(*blank.text("Nm"), "");

  const auto nil = read_records(
      "<Stmt xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Nm xsi:nil=\"true\">a</Nm></Stmt>", kStmt);
  // A true nil attribute makes the field absent, even with content in the element. It counts only
  // when its prefix is bound to the schema instance namespace, so q:nil below is ignored.
  EXPECT_EQ(nil.text("Nm"), nullptr);
  const auto unbound = read_records("<Stmt><Nm q:nil=\"true\">a</Nm></Stmt>", kStmt);
  EXPECT_EQ(*unbound.text("Nm"), "a");
}

TEST(XmlRecords, Failures) {
  struct Case {
    std::string xml;
    std::string message;
  };
  // Items of a list must follow each other directly: X between two Bal elements ends the list, and
  // the second Bal is then a duplicate field. Text right after an item is taken for another item,
  // hence "expected struct CamtBalance". For U8, 256 and -1 both fall outside 0 to 255. Attribute
  // positions count from 0 after the opening bracket: in Stmt a="1" a="2" the first a is at 5 and
  // the second at 11.
  const Case cases[] = {
      {"", "unexpected `Event::Eof`"},
      {"<?xml version=\"1.0\"?><!-- only -->", "unexpected `Event::Eof`"},
      {"tekst<Stmt/>", "invalid type: string \"tekst\", expected struct CamtStatement"},
      {"<Stmt><Bal/></Stmt>", "missing field `Amt`"},
      {"<Stmt><Nm>a</Nm><Nm>b</Nm></Stmt>", "duplicate field `Nm`"},
      {"<Stmt><Bal><Amt>1</Amt></Bal><X/><Bal><Amt>2</Amt></Bal></Stmt>", "duplicate field `Bal`"},
      {"<Stmt><Bal><Amt>1</Amt></Bal><p:Bal><Amt>2</Amt></p:Bal></Stmt>", "duplicate field `Bal`"},
      {"<Stmt><Bal><Amt>1</Amt></Bal>tekst</Stmt>", "invalid type: string \"tekst\", expected struct CamtBalance"},
      {"<Stmt><Agt><BIC>a</BIC><BICFI>b</BICFI></Agt></Stmt>", "duplicate field `BIC`"},
      {"<Stmt><Nm>a<b/></Nm></Stmt>", "unexpected `Event::Start(\"b\")`"},
      {"<Stmt><Bal><Amt>1</Amt><Nr>256</Nr></Bal></Stmt>", "invalid type: string \"256\", expected u8"},
      {"<Stmt><Bal><Amt>1</Amt><Nr>-1</Nr></Bal></Stmt>", "invalid type: string \"-1\", expected u8"},
      {"<Stmt><Big>1.5</Big></Stmt>", "invalid type: string \"1.5\", expected i64"},
      {"<Stmt><Big></Big></Stmt>", "invalid type: string \"\", expected i64"},
      {"<Stmt a=\"1\" a=\"2\"/>", "error while parsing attribute: position 11: duplicated attribute, previous "
                                  "declaration at position 5"},
      {"<Stmt><Other><x></y></Other></Stmt>", "ill-formed document: expected `</x>`, but `</y>` was found"},
      {"<Stmt><Nm>a</Nm>", "ill-formed document: start tag not closed: `</Stmt>` not found before end of input"},
      {"<Stmt><Nm", "syntax error: tag not closed: `>` not found before end of input"},
      {"<!DOCTYPE s [<!ENTITY e \"x\">]><Stmt><Nm>&e;</Nm></Stmt>", "at 1..2: unrecognized entity `e`"},
      {"<Stmt><Nm>a</Nm>x<Nm>b</Nm></Stmt>", "duplicate field `Nm`"},
  };
  // The whole message is compared, so a change of wording in the reader shows up here; the input
  // is printed to find the case.
  for (const auto& c : cases) EXPECT_EQ(record_failure(c.xml), c.message) << c.xml;

  // Skipped content is not examined for references or attributes.
  EXPECT_EQ(record_failure("<Stmt><Other a=1>&nope;</Other></Stmt>"), "");
}

TEST(XmlRecords, TextSplitByAChildIsADuplicateText) {
  // The child ends the first run of text, so "2" arrives as a second $text. The statement below
  // has no $text field, and there both runs are ignored.
  EXPECT_EQ(record_failure("<Amt>1<x/>2</Amt>", kAmount), "duplicate field `$text`");
  EXPECT_EQ(record_failure("<Stmt>1<x/>2</Stmt>"), "");
}

TEST(XmlRecords, RecordNestingIsCappedSkippingIsNot) {
  std::string deep;
  // Every level matches the self-containing Deep field, so each one is a nested record; 300 is
  // past the cap of 256.
  for (int i = 0; i < 300; ++i) deep += "<Deep>";
  for (int i = 0; i < 300; ++i) deep += "</Deep>";
  EXPECT_EQ(record_failure("<Stmt>" + deep + "</Stmt>"), "nesting deeper than 256 elements");
  std::string other;
  // No field is called o, so these 100000 levels are skipped, and skipping must not use up the cap
  // or a stack frame for each level.
  for (int i = 0; i < 100000; ++i) other += "<o>";
  for (int i = 0; i < 100000; ++i) other += "</o>";
  EXPECT_EQ(record_failure("<Stmt>" + other + "</Stmt>"), "");
}

}  // namespace

namespace {

const FieldDesc kYearFields[] = {
    {"Year", ValueKind::I32, Presence::Required},
    {"Bal", ValueKind::List, Presence::DefaultEmpty, &kBalance},
};
// The tests below use Y as the root tag with this description, as the root's name is not compared.
const RecordDesc kYear{"Year", kYearFields};

}  // namespace

TEST(XmlRecords, SignedThirtyTwoBitNumbers) {
  // Spaces and line breaks around a number are dropped; one inside it, as in "2 024" below, is a
  // failure.
  EXPECT_EQ(read_records("<Y><Year>\n 2024  </Year></Y>", kYear).number("Year"), 2024);
  // The lowest 32-bit value is accepted; 2147483648 on the next line is one above the highest.
  EXPECT_EQ(read_records("<Y><Year>-2147483648</Year></Y>", kYear).number("Year"), -2147483648LL);
  EXPECT_EQ(record_failure("<Y><Year>2147483648</Year></Y>", kYear), "invalid type: string \"2147483648\", expected i32");
  EXPECT_EQ(record_failure("<Y><Year>2 024</Year></Y>", kYear), "invalid type: string \"2 024\", expected i32");
}

TEST(XmlRecords, ListItemsHandedOnOneAtATime) {
  std::vector<std::string> seen;
  RecordReadOptions options;
  // Items are picked by their description, not by a tag or field name.
  options.hand_on_items_of = &kBalance;
  // The item is handed over as an rvalue, so the callback keeps what it needs; here that is a copy
  // of the amount text.
  options.on_item = [&](Record&& item) { seen.push_back(*item.record("Amt")->text("$text")); };
  const auto r = read_records("<Y><Year>1</Year><Bal><Amt>1</Amt></Bal><Bal><Amt>2</Amt></Bal></Y>", kYear, options);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
  // Items that were handed on are not kept in the record as well, so memory need not grow with the
  // list.
  EXPECT_TRUE(r.list("Bal").empty());
  // "12345" has five bytes, over the bound of 3, and is refused although it would be a valid
  // number.
  options.max_text_bytes = 3;
  EXPECT_THROW(read_records("<Y><Year>12345</Year></Y>", kYear, options), RecordError);
}
