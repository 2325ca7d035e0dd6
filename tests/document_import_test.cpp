// The document import and object flattening: what each kind of document becomes, written as
// notation so whole results compare at a glance.
#include "document/document_import.hpp"

#include <gtest/gtest.h>

#include <string>

#include "convert/conversions.hpp"
#include "document/document_export.hpp"
#include "document/flatten.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"
#include "parser/writer.hpp"

namespace tarnwick {
namespace {

// The newline added after each message puts a blank line behind it, which is why the expected
// texts end in two newlines. ImportTables results pass through here too, so both kinds of test
// compare in one format.
std::string notation_of(const std::vector<AgentMessage>& messages) {
  std::string text;
  for (const AgentMessage& message : messages) {
    // append_message returns an error when it refuses a message, so a false result means success.
    EXPECT_FALSE(append_message(text, message));
    text += '\n';
  }
  return text;
}

std::string import_text(std::string_view json) {
  const auto document = read_json(json);
  EXPECT_TRUE(document) << json;
  if (!document) return {};
  auto messages = document_to_messages(*document);
  EXPECT_TRUE(messages) << json;
  // A failed import returns the same empty text that some rows expect, but the EXPECT above has
  // already marked the test as failed.
  return messages ? notation_of(messages.value()) : std::string{};
}

// Both views point at literals, so the rows own no text and stay valid for the whole run.
struct ImportCase {
  const char* name;
  std::string_view json;
  std::string_view notation;
};

class ImportCases : public ::testing::TestWithParam<ImportCase> {};

// Whole notation is compared, so the order of tables, the column types and the generated
// identifiers are all fixed by a row.
TEST_P(ImportCases, ImportsAs) { EXPECT_EQ(import_text(GetParam().json), GetParam().notation); }

// In tables made from arrays, the first object fixes the columns; later objects are matched by
// name, lacking members become _ and extra ones are dropped. A result row that is not an object
// becomes an empty line. Own identifiers are kept and generated ones step around them: with 2 seen
// first, the next rows get 1 and 3, and after an own 4 come 5 and 6. A plain member goes into a
// _parent table, with one record per array: page holds two arrays, so page_parent has records 1
// and 2.
const ImportCase kImportCases[] = {
    // Not an object
    {"array", "[{\"a\":1}]", ""},
    {"string", "\"x\"", ""},
    {"number", "1", ""},
    {"null", "null", ""},
    {"empty_object", "{}", ""},
    // Call documents
    {"call_document", R"({"call":{"function":"lookup","arguments":{"q":"x","limit":5,"deep":{"b":[1,2.5]}}},"other":[{"a":1}]})",
     "[CALL]\n[lookup]\ndeep:{\"b\":[1,2.5]}\nlimit:5\nq:x\n\n"},
    {"call_not_an_object", R"({"call":1,"result":{}})", "[CALL]\n[Unknown]\n\n"},
    {"call_function_not_a_string", R"({"call":{"function":7,"arguments":[1]}})", "[CALL]\n[Unknown]\n\n"},
    // Result documents
    {"result_rows_and_missing_members",
     R"({"result":{"data":[{"n":3,"name":"Ann","tags":["a","b"]},{"n":4},5],"status":"ERROR","error":"late"}})",
     "[RESULT]\n[n:int|name:str|tags:str]\n3|Ann|[\"a\",\"b\"]\n4|_|_\n\n[STATUS:str]\nERROR\n[ERROR:str]\nlate\n\n"},
    {"result_rows_hold_the_outputs_at_other_positions", R"({"result":{"data":[{"b":1,"c":2},{"a":0,"c":4},{"c":5}]}})",
     "[RESULT]\n[b:int|c:int]\n1|2\n_|4\n_|5\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"},
    {"result_status_any_case_is_error", R"({"result":{"status":"error"}})",
     "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\n\n"},
    {"result_other_status_is_success", R"({"result":{"status":"failed","error":1}})",
     "[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"},
    {"result_first_row_not_an_object", R"({"result":{"data":[5,{"a":1}]}})",
     "[RESULT]\n[]\n\n\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"},
    {"result_nested_objects_become_tables",
     R"({"result":{"data":[{"ID":"r1","who":{"name":"Ann"},"items":[{"n":1},{"n":2},3]},{"who":{"name":"Bob"}}]}})",
     "[RESULT]\n[ID:str|items:@items.ID|who:@who.ID]\nr1|1|1\n_|_|2\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n"
     "[SCHEMA:items]\nID:int|n:int\n\n[DATA]\n1|1\n2|2\n\n"
     "[SCHEMA:who]\nID:int|name:str\n\n[DATA]\n1|Ann\n2|Bob\n\n"},
    // Generic documents
    {"generic_with_parent_table",
     R"({"company":"Acme","staff":[{"age":31,"name":"Ann"},{"ID":7,"age":40.5,"name":"Bob","room":"B2"}]})",
     "[SCHEMA:staff_parent]\nID:int|company:str\n\n[DATA]\n1|Acme\n\n"
     "[SCHEMA:staff]\nID:int|@staff_parent.ID:int|age:int|name:str\n\n[DATA]\n1|1|31|Ann\n7|1|40.5|Bob\n\n"},
    {"generic_without_scalars_has_no_parent", R"({"rows":[{"b":true,"a":null,"c":[1,[2]],"d":[]},{}]})",
     "[SCHEMA:rows]\nID:int|a:str|b:str|c:str|d:str\n\n[DATA]\n1|null|true|[1,[2]]|[]\n2|_|_|_|_\n\n"},
    {"object_member_without_arrays_of_objects", R"({"meta":{"a":1,"b":[1,2]}})", ""},
    {"arrays_inside_an_object_member", R"({"page":{"items":[{"x":1}],"more":[{"y":"z"}]},"n":2})",
     "[SCHEMA:page_parent]\nID:int|n:int\n\n[DATA]\n1|2\n2|2\n\n"
     "[SCHEMA:items]\nID:int|@page_parent.ID:int|x:int\n\n[DATA]\n1|1|1\n\n"
     "[SCHEMA:more]\nID:int|@page_parent.ID:int|y:str\n\n[DATA]\n1|2|z\n\n"},
    {"string_member_holding_json", R"({"payload":" {\"list\":[{\"v\":1.0}]} ","bad":"{\"x\":[{\"v\":1}]} x"})",
     "[SCHEMA:payload_parent]\nID:int|bad:str\n\n[DATA]\n1|{\"x\":[{\"v\":1}]} x\n\n"
     "[SCHEMA:list]\nID:int|@payload_parent.ID:int|v:float\n\n[DATA]\n1|1|1.0\n\n"},
    {"array_not_starting_with_object_is_ignored", R"({"a":[1,{"x":1}]})", ""},
    {"first_element_fixes_the_fields", R"({"t":[{"a":1},{"a":2,"b":3},{"b":4}]})",
     "[SCHEMA:t]\nID:int|a:int\n\n[DATA]\n1|1\n2|2\n3|_\n\n"},
    {"rows_hold_the_fields_at_other_positions", R"({"t":[{"b":1,"c":2},{"a":0,"b":3,"c":4},{"c":5,"ID":9}]})",
     "[SCHEMA:t]\nID:int|b:int|c:int\n\n[DATA]\n1|1|2\n2|3|4\n9|_|5\n\n"},
    {"numbers_keep_their_json_text", R"({"t":[{"a":1e16,"b":-0,"c":1e400,"d":18446744073709551615,"e":0.1}]})",
     "[SCHEMA:t]\nID:int|a:float|b:float|c:str|d:int|e:float\n\n[DATA]\n1|1e16|-0.0|null|18446744073709551615|0.1\n\n"},
    // Identifiers
    {"own_ids_are_kept_and_never_generated_again", R"({"t":[{"x":1},{"ID":"2"},{"x":3},{"ID":"a7"},{"ID":7.5}]})",
     "[SCHEMA:t]\nID:int|x:int\n\n[DATA]\n1|1\n2|_\n3|3\na7|_\n7.5|_\n\n"},
    {"generated_ids_skip_own_ids_seen_before", R"({"t":[{"ID":2,"x":0},{"x":1},{"x":2},{"ID":"4"},{"x":3},{"x":4}]})",
     "[SCHEMA:t]\nID:int|x:int\n\n[DATA]\n2|0\n1|1\n3|2\n4|_\n5|3\n6|4\n\n"},
    // Arrays of objects inside table rows are flattened once, linked to their row.
    {"arrays_in_rows_link_to_their_row", R"({"orders":[{"ID":10,"lines":[{"q":1},{"q":2}]},{"lines":[{"q":3}]}]})",
     "[SCHEMA:orders]\nID:int|lines:@lines.ID\n\n[DATA]\n10|1\n1|3\n\n"
     "[SCHEMA:lines]\nID:int|@orders.ID:int|q:int\n\n[DATA]\n1|10|1\n2|10|2\n3|1|3\n\n"},
    {"parent_link_names_the_real_parent_record", R"({"a":[{"x":1}],"b":[{"y":2}],"k":"v"})",
     "[SCHEMA:a_parent]\nID:int|k:str\n\n[DATA]\n1|v\n\n"
     "[SCHEMA:a]\nID:int|@a_parent.ID:int|x:int\n\n[DATA]\n1|1|1\n\n"
     "[SCHEMA:b_parent]\nID:int|k:str\n\n[DATA]\n1|v\n\n"
     "[SCHEMA:b]\nID:int|@b_parent.ID:int|y:int\n\n[DATA]\n1|1|2\n\n"},
    // "apiVersion" documents
    {"api_version_document", R"({"apiVersion":"v1","kind":"Team","spec":{"name":"core","lead":{"name":"Ann"}}})",
     "[SCHEMA:lead]\nID:int|name:str\n\n[DATA]\n1|Ann\n\n"
     "[SCHEMA:Team]\nID:int|lead:@lead.ID|name:str\n\n[DATA]\n1|1|core\n\n"},
    {"api_version_without_spec_flattens_the_document", R"({"apiVersion":1,"kind":2,"spec":"s"})",
     "[SCHEMA:root]\nID:int|apiVersion:int|kind:int|spec:str\n\n[DATA]\n1|1|2|s\n\n"},
    {"api_version_without_kind", R"({"apiVersion":1})", ""},
};

// Each row becomes a test of its own, named by its first field, so one failing document does not
// hide the others.
INSTANTIATE_TEST_SUITE_P(Table, ImportCases, ::testing::ValuesIn(kImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the object and flattens it into the caller's tables, so several calls can fill one label.
// The nullopt means there is no parent to link to, and the table for label gets no @ column. The
// result is the identifier given to the new record, as text.
std::string flatten_into(ImportTables& tables, const std::string& label, std::string_view json) {
  const auto value = read_json(json);
  EXPECT_TRUE(value && value->is_object()) << json;
  return flatten_object(label, *value->as_object(), std::nullopt, tables);
}

// The nested object a needs its identifier before x can refer to it, so a's table is made first
// and comes first in the output.
TEST(FlattenObject, NestedObjectsComeFirstAndTheFirstObjectFixesTheSchema) {
  ImportTables tables;
  EXPECT_EQ(flatten_into(tables, "x", R"({"a":{"b":1},"c":2})"), "1");
  // The second object has neither a nor c. Its values fill the existing columns by position, so q
  // lands under a and [1] under c, unlike the rows of an imported array, which are matched by
  // name.
  EXPECT_EQ(flatten_into(tables, "x", R"({"b":"q","d":[1]})"), "2");
  // to_messages is called on an rvalue and may take the tables apart, so it comes last and tables
  // is not used again.
  EXPECT_EQ(notation_of(std::move(tables).to_messages()),
            "[SCHEMA:a]\nID:int|b:int\n\n[DATA]\n1|1\n\n"
            "[SCHEMA:x]\nID:int|a:@a.ID|c:int\n\n[DATA]\n1|1|2\n2|q|[1]\n\n");
}

TEST(FlattenObject, ArraysOfObjectsFollowTheirParentAndOwnIdsAreDropped) {
  ImportTables tables;
  // The object's own ID of 9 gives way to a generated 1, which the items then link to. Only the
  // exact key ID is dropped: ID_list stays as a column, and its empty array is kept as the text
  // []. The 7 is not an object and is skipped without using up an identifier, so the items are 1
  // and 2.
  EXPECT_EQ(flatten_into(tables, "x", R"({"ID":9,"items":[{"n":1},7,{"n":2}],"ID_list":[]})"), "1");
  EXPECT_EQ(notation_of(std::move(tables).to_messages()),
            "[SCHEMA:x]\nID:int|ID_list:str|items:@items.ID\n\n[DATA]\n1|[]|1\n\n"
            "[SCHEMA:items]\nID:int|@x.ID:int|n:int\n\n[DATA]\n1|1|1\n2|1|2\n\n");
}

// The array's cell names its first element even when another array of the same label takes
// identifiers first.
TEST(FlattenObject, ArrayCellNamesTheFirstElementActuallyFlattened) {
  ImportTables tables;
  // The array k inside a is flattened first and takes identifiers 1 and 2. The outer k then gets
  // 3, so x's cell must say 3; a number guessed before a was flattened would have been 1.
  flatten_into(tables, "x", R"({"a":[{"k":[{"z":1},{"z":2}]}],"k":[{"z":3}]})");
  EXPECT_EQ(notation_of(std::move(tables).to_messages()),
            "[SCHEMA:x]\nID:int|a:@a.ID|k:@k.ID\n\n[DATA]\n1|1|3\n\n"
            "[SCHEMA:a]\nID:int|@x.ID:int|k:@k.ID\n\n[DATA]\n1|1|1\n\n"
            "[SCHEMA:k]\nID:int|@a.ID:int|z:int\n\n[DATA]\n1|1|1\n2|1|2\n3|1|3\n\n");
}

TEST(FlattenObject, ArrayUnderTheKeyIdIsStillFlattened) {
  ImportTables tables;
  // The key ID gives x no column of its own, as its identifier is generated, yet the array still
  // becomes a table named ID whose row links to x's record 1.
  flatten_into(tables, "x", R"({"ID":[{"v":1}]})");
  EXPECT_EQ(notation_of(std::move(tables).to_messages()),
            "[SCHEMA:x]\nID:int\n\n[DATA]\n1\n\n[SCHEMA:ID]\nID:int|@x.ID:int|v:int\n\n[DATA]\n1|1|1\n\n");
}

// Each array's table repeats the document's plain members in a parent record, so many arrays
// beside many members, or beside one long text, would multiply a small input.
TEST(DocumentImport, TablesThatWouldOutgrowTheInputFail) {
  // Builds n plain members m0, m1 and so on, each beside an array of one object. Each array needs
  // a parent record holding all n members, so the cells grow with n squared while the input grows
  // with n.
  const auto members_and_arrays = [](std::size_t n, const std::string& text) {
    std::string json = "{";
    for (std::size_t i = 0; i < n; ++i) {
      json += "\"m" + std::to_string(i) + "\":\"" + text + "\",\"a" + std::to_string(i) + "\":[{\"x\":1}],";
    }
    // Turns the last comma into the closing brace. This needs n to be at least 1, since with no
    // pairs it would overwrite the opening brace.
    json.back() = '}';
    return json;
  };
  struct Case {
    std::size_t pairs;
    std::string text;
    bool fits;
  };
  // The third row comes to 2 x 2 x 1 MB, or 4 MB of repeated text, and fits. The last comes to 200
  // x 200 x 64 KB, about 2.6 billion bytes from an input of some 13 MB.
  const Case cases[] = {
      {50, "v", true},                            // 50 parent records of 50 members: within the limit
      {3000, "v", false},                         // 9 million cells from 60 KB
      {2, std::string(1 << 20, 'x'), true},       // a long text repeated twice
      {200, std::string(1 << 16, 'x'), false},    // 200 texts of 64 KB, each repeated 200 times
  };
  for (const Case& c : cases) {
    const auto document = read_json(members_and_arrays(c.pairs, c.text));
    ASSERT_TRUE(document);
    const auto messages = document_to_messages(*document);
    EXPECT_EQ(messages.has_value(), c.fits) << c.pairs << " pairs, texts of " << c.text.size();
    if (!messages) {
      // Only the start of the message is compared, so the figures after it can change without
      // breaking the test.
      EXPECT_TRUE(messages.error().text().starts_with("Document too large: ")) << messages.error().text();
    }
    // The route straight to notation has to accept and refuse the same documents as the one that
    // stops at messages.
    const auto text = document_to_notation(*document);
    EXPECT_EQ(text.has_value(), c.fits);
  }
}

// Import then export: linked tables nest under their parents again and references resolve.
TEST(DocumentRoundTrip, ImportedTablesExportNested) {
  // The import turns who into a reference and lines into a table linked by @orders.ID. On export
  // the reference resolves to the record, and the linked rows replace the lines cell that held
  // their first identifier. The generated ID members remain, so the result is not the input again,
  // and the link cell stays the text 10.
  const auto document = read_json(R"({"orders":[{"ID":10,"who":{"name":"Ann"},"lines":[{"q":1}]}]})");
  ASSERT_TRUE(document);
  const std::vector<AgentMessage> messages = document_to_messages(*document).value();
  auto exported = messages_to_document(messages);
  ASSERT_TRUE(exported);
  EXPECT_EQ(write_json(exported.value()),
            R"({"orders":[{"ID":10,"lines":[{"@orders.ID":"10","ID":1,"q":1}],"who":{"ID":1,"name":"Ann"}}]})");
}

// Document -> notation -> document: the notation carries everything the import made.
TEST(DocumentRoundTrip, NotationCarriesImportedTables) {
  // The plain member company forces a parent table, and pets sits inside a staff row, so the
  // notation has to carry links at two levels.
  const auto document = read_json(R"({"company":"Acme","staff":[{"age":31,"name":"Ann","pets":[{"n":"Rex"}]}]})");
  ASSERT_TRUE(document);
  const std::vector<AgentMessage> messages = document_to_messages(*document).value();
  std::string text;
  // Messages are appended without the extra newline that notation_of adds, so the reader must find
  // the block boundaries in the writer's own output.
  for (const AgentMessage& message : messages) ASSERT_FALSE(append_message(text, message));
  auto read = parse_messages(text);
  ASSERT_TRUE(read);
  // Equality of the messages is the stricter check: it covers labels, types and cells that the
  // export might leave out or replace.
  EXPECT_EQ(read.value(), messages);
  auto first = messages_to_document(messages);
  auto second = messages_to_document(read.value());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(write_json(first.value()), write_json(second.value()));
}

}  // namespace
}  // namespace tarnwick
