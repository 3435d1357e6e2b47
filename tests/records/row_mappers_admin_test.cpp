// Records of the administration lists: documents, mailbox messages, groups
// and permissions, users, the audit trail, API keys, sign-on providers,
// integration runs, settings, time entries, the client portal and the
// question threads.
#include "formats/ubl_namespaces.hpp"
#include "records/row_mappers_fixture.hpp"
#include "support/multipart_form.hpp"

namespace morvinta::records_test {
namespace {

// Seeds one row or more per administration list with SQL, fetches the lists over the HTTP API and
// compares the JSON that comes back with literal records. Two table-driven tests share the seed:
// one pins complete records, the other damages a single column at a time and pins what the
// endpoint makes of it. The remaining tests cover totals, settings with their defaults, and an
// uploaded UBL invoice. Expected positions and sums depend on the seeded dates and amounts, so a
// change to a seed row usually means a change to the expectations below.
const std::vector<std::string> kAdminRows = {
    "INSERT INTO documents (id, company_id, transaction_id, filename, mime_type, size_bytes, data, uploaded_at) "
    "VALUES ('doc1', 'acme', NULL, 'bon.pdf', 'application/pdf', 3, X'010203', '2099-01-01 00:00:00')",
    "INSERT INTO mailbox_messages (id, company_id, imap_uid, folder, sender, subject, received_at, "
    "attachment_count, status, error_message, created_at) VALUES (1, 'acme', 42, 'INBOX', 'a@b.nl', 'Factuur', "
    "'2099-01-01 00:00:00', 2, 'pending', NULL, '2099-01-01 00:00:01')",
    "INSERT INTO groups (id, company_id, name, created_at) VALUES ('g-own', 'acme', 'Zzz eigen', "
    "'2024-01-01 00:00:00')",
    "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', '{keeper}', 'g-own')",
    "INSERT INTO audit_log (id, company_id, timestamp, user_id, action, entity_type, entity_id, details) VALUES "
    "(99999, 'acme', '2099-12-31 00:00:00', 'ghost', 'create', 'relations', 'R9', '{\"a\":1}')",
    "INSERT INTO api_keys (id, name, key_hash, user_id, company_id, active, created_at, key_prefix) VALUES "
    "('k1', 'CI', 'hash', '{keeper}', 'acme', 0, '2099-01-01 00:00:00', 'abcd1234')",
    "INSERT INTO oauth_providers (id, name, enabled, issuer_url, client_id, client_secret, auto_create_users) "
    "VALUES ('op1', 'Aaa SSO', 1, 'https://sso.example', 'cid', 'geheim', 0)",
    "INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, created_at, updated_at) "
    "VALUES ('int1', 'acme', 'mollie', 'Mollie', X'00', '2024-01-01', '2024-01-01')",
    "INSERT INTO integration_runs (id, integration_id, company_id, started_at, finished_at, status, "
    "events_processed, error, trigger) VALUES ('run1', 'int1', 'acme', '2099-01-01 00:00:00', NULL, 'failed', 0, "
    "'timeout', 'manual')",
    "INSERT INTO time_entries (id, company_id, user_id, action, minutes, note, entry_date, created_at) VALUES "
    "(1, 'acme', 'ghost', 'intake', 30, NULL, '2099-01-02', '2099-01-02 10:00:00'), "
    "(2, 'acme', NULL, 'boekingen', 45, 'x', '2099-01-01', '2099-01-01 10:00:00')",
    "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
    "is_private) VALUES ('acme', 801, 'MEMO', 'Prive', 1, 2099, '2099-01-01', 1)",
    "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
    "amount, debit_credit) VALUES ('acme', 801, 1, '40000', '2099-01-01', 'a', '200.00', 'Debit'), "
    "('acme', 801, 2, '40000', '2099-01-01', 'b', '50.00', 'Debit'), "
    "('acme', 801, 3, '10000', '2099-01-01', 'c', '250.00', 'Credit')",
    "INSERT INTO transaction_question_threads (company_id, transaction_id, status, last_message_at, "
    "last_message_by_role) VALUES ('acme', 801, 'open', '2099-01-02 00:00:00', 'client')",
    "INSERT INTO transaction_questions (id, company_id, transaction_id, author_user_id, author_display_name, "
    "author_role, body, created_at) VALUES (1, 'acme', 801, '{keeper}', 'Klant K', 'client', "
    "'Wat is \"dit\"?' || char(10) || 'Regel 2', '2099-01-02 00:00:00')",
};

// GoogleTest constructs a new fixture object for each test, so each one gets its own world member
// and runs the seed again. Changes made by one test body therefore need no undoing for the next,
// but rows within one table-driven test do share a world.
class AdminRecords : public ::testing::Test {
 protected:
  // Runs before each test body, so the bodies can refer to ids such as 'doc1', 'g-own' and 801
  // without inserting them.
  void SetUp() override { world.seed(kAdminRows); }
  MapperWorld world;
};

// Pins whole records rather than single fields, so a key that is added, dropped or renamed in a
// response has to be reflected here. Columns that are seeded but must stay out of the response,
// such as the document data, key_hash and client_secret, are checked by their absence from the
// expected JSON.
TEST_F(AdminRecords, EachListRecordReadsBackInItsOrderAndForms) {
  // Each entry gives a label, further SQL (empty throughout), the request path, the JSON pointer
  // to the array, the expected record and, where it is not the first, its index. Index 5 for
  // 'g-own' means five groups come before it; index 26 is the last of 27 permissions. The
  // '{keeper}' mark occurs in the seed and in the expected JSON, and both must come to the same
  // user id. The debit total of 250.0 is 200.00 + 50.00, with the credit line left out.
  const std::vector<MapperRow> rows = {
      {"DocumentRow: never the content, no booking as null", {}, "/api/v1/documents/", "/items",
       R"({"id":"doc1","transaction_id":null,"filename":"bon.pdf","mime_type":"application/pdf","size_bytes":3,
           "uploaded_at":"2099-01-01 00:00:00"})"},
      {"MailboxMessageRow", {}, "/api/v1/mailbox/messages", "/items",
       R"({"id":1,"imap_uid":42,"folder":"INBOX","sender":"a@b.nl","subject":"Factuur",
           "received_at":"2099-01-01 00:00:00","attachment_count":2,"status":"pending","error_message":null,
           "created_at":"2099-01-01 00:00:01"})"},
      {"GroupRow: after the system groups, counts under their keys", {}, "/api/v1/groups/list", "/items",
       R"({"id":"g-own","name":"Zzz eigen","description":"","is_system":false,"created_at":"2024-01-01 00:00:00",
           "member_count":1,"permission_count":0})",
       5},
      {"GroupMemberRow: three keys only", {}, "/api/v1/groups/get?id=g-own", "/members",
       R"({"id":"{keeper}","username":"keeper","display_name":"keeper"})"},
      {"PermissionCatalogItem: the first entry", {}, "/api/v1/groups/permissions", "/items",
       R"({"key":"booking.create","namespace":"booking","description":"Nieuwe boekingen maken"})"},
      {"PermissionCatalogItem: the last entry", {}, "/api/v1/groups/permissions", "/items",
       R"({"key":"client.tag_private","namespace":"client","description":"Boekingen als privé markeren"})", 26},
      {"UserGroupRow: the group id under id", {}, "/api/v1/auth/users", "/items/1/groups",
       R"({"id":"g-own","name":"Zzz eigen","company_id":"acme"})", 1},
      {"AuditLogRow: details as stored text, a gone user's names null", {}, "/api/v1/audit/", "/items",
       R"({"id":99999,"timestamp":"2099-12-31 00:00:00","user_id":"ghost","username":null,"display_name":null,
           "action":"create","entity_type":"relations","entity_id":"R9","details":"{\"a\":1}"})"},
      {"ApiKeyRow: no key material", {}, "/api/v1/auth/api-keys", "/items",
       R"({"id":"k1","name":"CI","company_id":"acme","active":false,"created_at":"2099-01-01 00:00:00",
           "username":"keeper"})"},
      {"OauthProviderRow: no secret", {}, "/api/v1/oauth/providers", "/items",
       R"({"id":"op1","name":"Aaa SSO","enabled":true,"issuer_url":"https://sso.example","client_id":"cid",
           "scopes":"openid email profile","auto_create_users":false,"default_role":"Boekhouder"})"},
      {"IntegrationSyncRunRow", {}, "/api/v1/integrations/runs?id=int1", "/items",
       R"({"id":"run1","started_at":"2099-01-01 00:00:00","finished_at":null,"status":"failed",
           "events_processed":0,"error":"timeout","trigger":"manual"})"},
      {"TimeEntryRow: a user that is gone named by its id", {}, "/api/v1/time-entries/", "/items",
       R"({"id":1,"company_id":"acme","user_id":"ghost","user_name":"ghost","action":"intake","minutes":30,
           "note":null,"entry_date":"2099-01-02","created_at":"2099-01-02 10:00:00"})"},
      {"TimeEntryRow: no user", {}, "/api/v1/time-entries/", "/items",
       R"({"id":2,"company_id":"acme","user_id":null,"user_name":null,"action":"boekingen","minutes":45,
           "note":"x","entry_date":"2099-01-01","created_at":"2099-01-01 10:00:00"})",
       1},
      {"TimeEntryTotalRow", {}, "/api/v1/time-entries/summary", "/by_action",
       R"({"action":"boekingen","minutes":45,"entries":1})"},
      {"ClientPortalTransactionRow: private from an integer, no debit total", {}, "/api/v1/client/dashboard",
       "/recent_transactions",
       R"({"id":801,"date":"2099-01-01","journal_id":"MEMO","description":"Prive","is_private":true})"},
      {"ClientPortalTransactionListRow: the debit total as a number", {}, "/api/v1/client/transactions", "/items",
       R"({"id":801,"date":"2099-01-01","journal_id":"MEMO","description":"Prive","is_private":true,
           "debit_total":250.0})"},
      {"QuestionThreadRow: tx_ keys for the booking", {}, "/api/v1/questions/threads", "/items",
       R"({"transaction_id":801,"status":"open","last_message_at":"2099-01-02 00:00:00",
           "last_message_by_role":"client","resolved_at":null,"tx_date":"2099-01-01","tx_description":"Prive",
           "journal_id":"MEMO","msg_count":1})"},
      {"QuestionMessageRow: the body unchanged", {}, "/api/v1/transactions/801/questions", "/messages",
       R"({"id":1,"author_user_id":"{keeper}","author_display_name":"Klant K","author_role":"client",
           "body":"Wat is \"dit\"?\nRegel 2","created_at":"2099-01-02 00:00:00"})"},
  };
  // The table is only data until this call, which needs the seeded world because none of the
  // entries brings its own SQL.
  expect_mapper_rows(world, rows);
}

// Pins three outcomes for a column that cannot be read as expected. A file name, audit details,
// run status or setting value that is a blob ends the request; a subject, group description or
// booking description becomes the empty string; an error message, note or role becomes null. A
// count stored as text becomes 0. Moving a column from one outcome to another changes what API
// clients see.
TEST_F(AdminRecords, AnUnreadableColumnTakesItsFallbackOrEndsTheRequest) {
  // Each entry holds a label, the SQL that does the damage, the path, a JSON pointer, the expected
  // value and the SQL that restores the row. An empty pointer with an empty value marks a request
  // that must end. X'41' is a blob literal, so it is no text even though its byte is a printable
  // letter; CAST(X'46FF' AS TEXT) is text, but byte FF never occurs in valid UTF-8. Booking 802,
  // dated 2098-12-31, sorts just behind 801 and so is found at index 1.
  const std::vector<FallbackRow> rows = {
      {"DocumentRow: a file name that is no text ends the request",
       {"UPDATE documents SET filename = X'41' WHERE id = 'doc1'"},
       "/api/v1/documents/",
       "",
       "",
       {"UPDATE documents SET filename = 'bon.pdf' WHERE id = 'doc1'"}},
      {"MailboxMessageRow: an attachment count that is text gives 0",
       {"UPDATE mailbox_messages SET attachment_count = 'twee' WHERE id = 1"},
       "/api/v1/mailbox/messages",
       "/items/0/attachment_count",
       "0",
       {"UPDATE mailbox_messages SET attachment_count = 2 WHERE id = 1"}},
      {"MailboxMessageRow: a subject that is no UTF-8 gives the empty string",
       {"UPDATE mailbox_messages SET subject = CAST(X'46FF' AS TEXT) WHERE id = 1"},
       "/api/v1/mailbox/messages",
       "/items/0/subject",
       R"("")",
       {"UPDATE mailbox_messages SET subject = 'Factuur' WHERE id = 1"}},
      {"MailboxMessageRow: an error message that is no text gives null",
       {"UPDATE mailbox_messages SET error_message = X'41' WHERE id = 1"},
       "/api/v1/mailbox/messages",
       "/items/0/error_message",
       "null",
       {"UPDATE mailbox_messages SET error_message = NULL WHERE id = 1"}},
      {"GroupRow: a description that is no text gives the empty string",
       {"UPDATE groups SET description = X'41' WHERE id = 'g-own'"},
       "/api/v1/groups/list",
       "/items/5/description",
       R"("")",
       {"UPDATE groups SET description = '' WHERE id = 'g-own'"}},
      {"AuditLogRow: details that are no text end the request",
       {"INSERT INTO audit_log (id, company_id, timestamp, action, entity_type, entity_id, details) VALUES "
        "(99998, 'beta', '2099-12-31 00:00:00', 'create', 'relations', 'R9', X'41')"},
       "/api/v1/audit/?company_id=beta",
       "",
       "",
       {}},
      {"IntegrationSyncRunRow: a status that is no text ends the request",
       {"UPDATE integration_runs SET status = X'41' WHERE id = 'run1'"},
       "/api/v1/integrations/runs?id=int1",
       "",
       "",
       {"UPDATE integration_runs SET status = 'failed' WHERE id = 'run1'"}},
      {"SettingRow: a value that is no text ends the request",
       {"INSERT INTO settings (company_id, key, value) VALUES ('beta', 'zz_blob', X'41')"},
       "/api/v1/settings/?company_id=beta",
       "",
       "",
       {"DELETE FROM settings WHERE key = 'zz_blob'"}},
      {"TimeEntryRow: a note that is no text gives null",
       {"UPDATE time_entries SET note = X'41' WHERE id = 1"},
       "/api/v1/time-entries/",
       "/items/0/note",
       "null",
       {"UPDATE time_entries SET note = NULL WHERE id = 1"}},
      {"ClientPortalTransactionRow: a description that is no text gives the empty string",
       {"UPDATE transactions SET description = X'41' WHERE company_id = 'acme' AND id = 801"},
       "/api/v1/client/dashboard",
       "/recent_transactions/0/description",
       R"("")",
       {"UPDATE transactions SET description = 'Prive' WHERE company_id = 'acme' AND id = 801"}},
      {"ClientPortalTransactionListRow: a booking without debit lines totals 0",
       {"INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
        "is_private) VALUES ('acme', 802, 'MEMO', 'Leeg', 12, 2098, '2098-12-31', 0)"},
       "/api/v1/client/transactions",
       "/items/1",
       R"({"id":802,"date":"2098-12-31","journal_id":"MEMO","description":"Leeg","is_private":false,
           "debit_total":0.0})",
       {"DELETE FROM transactions WHERE company_id = 'acme' AND id = 802"}},
      {"QuestionThreadRow: a role that is no text gives null",
       {"UPDATE transaction_question_threads SET last_message_by_role = X'41'"},
       "/api/v1/questions/threads",
       "/items/0/last_message_by_role",
       "null",
       {"UPDATE transaction_question_threads SET last_message_by_role = 'client'"}},
  };
  // The entries run against one world, so the restoring SQL matters: a blob left in a file name or
  // status would still be there for a later entry that reads the same list. The audit entry
  // restores nothing; its row belongs to 'beta', and no other entry here reads that company's
  // audit list.
  expect_fallback_rows(world, rows);
}

// Checks the values that stand beside the items or follow from their number, which the record
// comparisons above do not reach.
TEST_F(AdminRecords, ListsCarryTheirTotalsAndPermissionCount) {
  // Both seeded entries count, including the one without a user: 30 + 45 = 75 minutes.
  const auto entries = Json::parse(world.admin_get("/api/v1/time-entries/").body);
  EXPECT_EQ(entries["total_minutes"], 75);
  // The summary groups the same entries by action, 45 for 'boekingen' and 30 for 'intake', and its
  // total must agree with that of the plain list.
  const auto summary = Json::parse(world.admin_get("/api/v1/time-entries/summary").body);
  EXPECT_EQ(summary["total_minutes"], 75);
  // Ties in with index 26 in the record table: a permission added to the catalog changes this
  // count and may move the last entry.
  EXPECT_EQ(Json::parse(world.admin_get("/api/v1/groups/permissions").body)["items"].size(), 27u);
}

// The settings list for a company mixes its own keys with those found only under 'default'. The
// test covers a secret, an ordinary value, a key known to 'acme' alone and a key that 'acme' has
// not set here.
TEST_F(AdminRecords, SettingRowHidesSecretsAndTakesDefaultsPerKey) {
  // The secret gets a real, non-empty value first; otherwise the empty string expected below would
  // prove nothing about hiding it.
  world.api.set_setting("acme", "smtp_password", "geheim");
  world.api.set_setting("acme", "smtp_host", "mail.example");
  // Goes in through SQL because the row needs an explicit NULL description, which the set_setting
  // calls above have no argument for.
  world.seed({"INSERT INTO settings (company_id, key, value, description) VALUES ('acme', 'zz_own', '5', NULL)"});
  const auto r = world.admin_get("/api/v1/settings/?company_id=acme");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = Json::parse(r.body);
  // Indexing by key makes the checks independent of the order in which the list returns its items.
  // Should a key occur twice, the later item would replace the earlier one.
  std::map<std::string, Json> by_key;
  for (const auto& item : body["items"]) by_key[item["key"].get<std::string>()] = item;
  // Checked before the lookups because operator[] on a map inserts a null value for a missing key,
  // which would hide the real cause behind a confusing mismatch. The response body is printed on
  // failure.
  ASSERT_TRUE(by_key.count("smtp_password") && by_key.count("smtp_host") && by_key.count("zz_own")) << r.body;
  // The key stays in the list and only its value is blanked, so a client can still see that the
  // setting exists.
  EXPECT_EQ(by_key["smtp_password"]["value"], "");
  EXPECT_EQ(by_key["smtp_host"]["value"], "mail.example");
  // The company's own key with no description of its own in either company.
  EXPECT_EQ(by_key["zz_own"].dump(), R"({"key":"zz_own","value":"5","description":null})");
  // A key of "default" only, with the description "default" gives it.
  const std::string port_description =
      world.text("SELECT description FROM settings WHERE company_id = 'default' AND key = 'smtp_port'");
  EXPECT_EQ(by_key["smtp_port"]["description"], port_description);
  // The value must be a JSON string even for a port, in line with 'zz_own', whose 5 also comes
  // back as "5".
  EXPECT_TRUE(by_key["smtp_port"]["value"].is_string());
}

// Uploads an invoice and checks that amounts, quantities and percentages come back as the strings
// the XML holds, not as numbers. Elements or attributes the invoice lacks come back as null.
TEST_F(AdminRecords, PeppolItemsCarryTheInvoicesOwnTexts) {
  // The figures agree with each other: 125.00 - 10.00 = 115.00 excluding tax, 21% of 125.00 is
  // 26.25, and together that makes 141.25 payable. The second line has no tax category, and the
  // attachment has neither a file name nor a MIME attribute, to reach the null cases. The spaces
  // around the attachment's content are there to be trimmed. The namespace helper must supply its
  // own leading space, since its result directly follows the element name.
  const std::string invoice =
      "<?xml version=\"1.0\"?><Invoice" + formats::ubl_namespace_attributes("Invoice") + ">" +
      "<cbc:ID>F-7</cbc:ID><cbc:IssueDate>2024-03-05</cbc:IssueDate>"
      "<cac:AdditionalDocumentReference><cbc:ID>bijlage</cbc:ID><cac:Attachment>"
      "<cbc:EmbeddedDocumentBinaryObject> QUJD </cbc:EmbeddedDocumentBinaryObject></cac:Attachment>"
      "</cac:AdditionalDocumentReference>"
      "<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Leverancier</cbc:Name></cac:PartyName>"
      "</cac:Party></cac:AccountingSupplierParty>"
      "<cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">26.25</cbc:TaxAmount></cac:TaxTotal>"
      "<cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount currencyID=\"EUR\">115.00</cbc:TaxExclusiveAmount>"
      "<cbc:PayableAmount currencyID=\"EUR\">141.25</cbc:PayableAmount></cac:LegalMonetaryTotal>"
      "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity>1.000</cbc:InvoicedQuantity>"
      "<cbc:LineExtensionAmount currencyID=\"EUR\">125.00</cbc:LineExtensionAmount><cac:Item><cbc:Name>Papier"
      "</cbc:Name><cac:ClassifiedTaxCategory><cbc:Percent>21</cbc:Percent></cac:ClassifiedTaxCategory></cac:Item>"
      "</cac:InvoiceLine>"
      "<cac:InvoiceLine><cbc:ID>2</cbc:ID><cbc:InvoicedQuantity>3</cbc:InvoicedQuantity>"
      "<cbc:LineExtensionAmount currencyID=\"EUR\">-10.00</cbc:LineExtensionAmount><cac:Item><cbc:Name>Korting"
      "</cbc:Name></cac:Item></cac:InvoiceLine></Invoice>";
  auto headers = world.api.session_headers(world.admin);
  // The content type has to come from the same helper family as the body, because a multipart body
  // can only be split with the boundary its header announces.
  headers.emplace("content-type", harness::multipart_content_type());
  const auto r = world.api.client().request(
      "POST", "/api/v1/peppol/upload?company_id=acme",
      harness::multipart_body({{"file", invoice, std::string("f.xml"), std::string("application/xml")}}), headers);
  // Stops here on any other status, so an error response is shown as it is instead of failing
  // later as missing fields.
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = Json::parse(r.body);
  // Comparing dumps also pins the order of the keys, which comparing parsed objects need not do.
  // Parsing the expected text first removes its line breaks and indentation. Quantity "1.000" must
  // keep its zeros and "-10.00" its sign, so a detour through a number would show up here.
  EXPECT_EQ(body["extracted"]["lines"].dump(),
            Json::parse(R"([{"line_id":"1","description":"Papier","quantity":"1.000","net_amount":"125.00",
                            "vat_percent":"21"},
                           {"line_id":"2","description":"Korting","quantity":"3","net_amount":"-10.00",
                            "vat_percent":null}])")
                .dump());
  // The literal is already in compact form, so it is compared directly. The data must lack the
  // spaces that surround it in the XML, while the missing name and type must be null rather than
  // empty strings.
  EXPECT_EQ(body["attachments"].dump(), R"([{"filename":null,"mime_code":null,"data_base64":"QUJD"}])");
}

}  // namespace
}  // namespace morvinta::records_test
