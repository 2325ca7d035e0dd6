// The document export: nesting through links and references, cell typing, the replacement rules,
// cycles, long chains and the output limit. Documents are compared as written JSON bytes.
#include "document/document_export.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "document/exporter.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"

namespace tarnwick {
namespace {

// The document as text; the tree and the text written without a tree must agree byte for byte.
std::string export_text(std::string_view notation) {
  auto messages = parse_messages(notation);
  // The gtest ASSERT macros need a function returning void, so this helper, which returns a
  // string, records a failure with EXPECT and then leaves by hand. The early return keeps value()
  // from being called on a failed parse.
  EXPECT_TRUE(messages) << (messages ? "" : messages.error().text());
  if (!messages) return {};
  auto document = messages_to_document(messages.value());
  EXPECT_TRUE(document) << (document ? "" : document.error().text());
  if (!document) return {};
  const std::string text = write_json(document.value());
  // The same parsed messages go through the export that builds no tree, and its view() has to
  // equal the tree's bytes. A caller's expected text is thus checked against both exports.
  auto direct = messages_to_document_text(messages.value());
  EXPECT_TRUE(direct);
  if (direct) {
    EXPECT_EQ(direct.value().view(), text);
  }
  return text;
}

// Orders 10 and 11 nest in customer 1 because their @Customer.ID cells hold 1; those link cells
// stay text while ID and total become numbers. Tier g resolves to its record, but x matches none
// and stays text, as n/a does in a float column. Order and Tier are not top-level members, since
// one links to Customer and the other is referenced by it. The later call and the later result are
// kept, and the empty error is written as null. Members come out sorted by name, not in column
// order.
TEST(DocumentExport, NestsChildrenAndReferencesAndKeepsLastCallAndResult) {
  EXPECT_EQ(export_text("[SCHEMA:Customer]\n"
                        "ID:int|name:str|tier:@Tier.code\n"
                        "[DATA]\n"
                        "1|Ann|g\n"
                        "2|Bob|x\n"
                        "[SCHEMA:Tier]\n"
                        "code:str|discount:float\n"
                        "[DATA]\n"
                        "g|0.1\n"
                        "[SCHEMA:Order]\n"
                        "ID:int|@Customer.ID:int|total:float\n"
                        "[DATA]\n"
                        "10|1|9.5\n"
                        "11|1|n/a\n"
                        "[CALL]\n[old_call]\n"
                        "[CALL]\n"
                        "[find_orders]\n"
                        "customer:1\n"
                        "[FUNCTIONS]\n"
                        "[find_orders]\n"
                        "DESC[]\n"
                        "IN[customer:str*]\n"
                        "OUT[count:int]\n"
                        "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nold\n"
                        "[RESULT]\n"
                        "[count:int]\n"
                        "2\n"
                        "[STATUS:str]\n"
                        "SUCCESS\n"
                        "[ERROR:str]\n"),
            R"({"Customer":[{"ID":1,"Order":[{"@Customer.ID":"1","ID":10,"total":9.5},)"
            R"({"@Customer.ID":"1","ID":11,"total":"n/a"}],"name":"Ann","tier":{"code":"g","discount":0.1}},)"
            R"({"ID":2,"name":"Bob","tier":"x"}],)"
            R"("call":{"arguments":{"customer":"1"},"function":"find_orders"},)"
            R"("functions":[{"description":"","inputs":{"customer":{"required":true,"type":"str"}},)"
            R"("name":"find_orders","outputs":{"count":"int"}}],)"
            R"("result":{"data":[{"count":2}],"error":null,"status":"SUCCESS"}})");
}

// The views refer to string literals, which live as long as the program, so gtest can copy the
// rows without their owning any text.
struct ExportCase {
  // Becomes part of the test's name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  std::string_view notation;
  std::string_view document;
};

class ExportCases : public ::testing::TestWithParam<ExportCase> {};

// The comparison is on exact text, so member order and the spelling of numbers (2.0 for the float
// cell 2) are part of what a row fixes.
TEST_P(ExportCases, WritesDocument) { EXPECT_EQ(export_text(GetParam().notation), GetParam().document); }

// An int cell turns into a number when all of it is a 64-bit integer: +7 and 007 both give 7,
// while 1.0 and 9223372036854775808, one past the largest value, stay text. A float cell gives
// null for NaN, infinities and 1e999, gives 0.0 for 1e-999, and keeps x1 and 1e as text. The cycle
// rows show no top-level tables, because their schemas refer or link to one another, so a RESULT
// row supplies the way in.
const ExportCase kExportCases[] = {
    {"empty_list", "", "{}"},
    {"schema_with_empty_data", "[SCHEMA:A]\nx:int\n[DATA]\n", R"({"A":[]})"},
    {"schema_without_data_is_absent", "[SCHEMA:A]\nx:int\n", "{}"},
    {"data_without_schema_label_skipped", "[DATA]\n1|2\n", "{}"},
    // Cells by type
    {"int_cells", "[SCHEMA:T]\na:int\n[DATA]\n+7\n-0\n007\n 1\n1.0\n9223372036854775807\n9223372036854775808\n_\n",
     R"({"T":[{"a":7},{"a":0},{"a":7},{"a":1},{"a":"1.0"},{"a":9223372036854775807},{"a":"9223372036854775808"},{"a":""}]})"},
    {"float_cells", "[SCHEMA:T]\na:float\n[DATA]\n1.50\n2\n.5\n5.\n+3.14\n1e5\nNaN\n-inf\nInfinity\n1e999\n1e-999\nx1\n1e\n",
     R"({"T":[{"a":1.5},{"a":2.0},{"a":0.5},{"a":5.0},{"a":3.14},{"a":100000.0},{"a":null},{"a":null},{"a":null},)"
     R"({"a":null},{"a":0.0},{"a":"x1"},{"a":"1e"}]})"},
    {"str_and_any_cells_stay_text", "[SCHEMA:T]\na:str|b:any\n[DATA]\n1|2.5\n", R"({"T":[{"a":"1","b":"2.5"}]})"},
    {"records_paired_with_fields_up_to_the_shorter",
     "[SCHEMA:T]\na:int|b:int\n[DATA]\n1|2\n[SCHEMA:T]\na:int\n[DATA]\n3\n",
     R"({"T":[{"a":1},{"a":3}]})"},
    {"same_field_name_twice_later_wins", "[SCHEMA:T]\na:int|a:str\n[DATA]\n1|x\n", R"({"T":[{"a":"x"}]})"},
    // Top level and replacement
    {"referenced_label_is_never_top_level", "[SCHEMA:A]\nid:str|b:@B.id\n[DATA]\n1|zz\n[SCHEMA:B]\nid:str\n[DATA]\nq\n",
     R"({"A":[{"b":"zz","id":"1"}]})"},
    {"data_label_result_replaced_by_result",
     "[SCHEMA:result]\na:int\n[DATA]\n1\n[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"result":{"data":[],"error":null,"status":"SUCCESS"}})"},
    {"call_arguments_later_key_wins", "[CALL]\n[f]\nk:1\nk:2\n", R"({"call":{"arguments":{"k":"2"},"function":"f"}})"},
    {"function_params_later_name_wins", "[FUNCTIONS]\n[f]\nDESC[d]\nIN[a:int|a:str*]\nOUT[r:@T.id|r:float]\n",
     R"({"functions":[{"description":"d","inputs":{"a":{"required":true,"type":"str"}},"name":"f","outputs":{"r":"float"}}]})"},
    // Links
    {"link_found_by_containment",
     "[SCHEMA:Order]\nID:int\n[DATA]\n1\n2\n[SCHEMA:Line]\nID:int|@SubOrder.ID:int|@Order.ID:int\n[DATA]\n7|2|1\n",
     R"({"Order":[{"ID":1},{"ID":2,"Line":[{"@Order.ID":"1","@SubOrder.ID":"2","ID":7}]}]})"},
    {"child_member_replaces_field_of_same_name", "[SCHEMA:P]\nID:int|C:str\n[DATA]\n1|x\n[SCHEMA:C]\n@P.ID:int\n[DATA]\n1\n",
     R"({"P":[{"C":[{"@P.ID":"1"}],"ID":1}]})"},
    {"child_listed_twice_nested_once", "[SCHEMA:P]\nID:int\n[DATA]\n1\n[SCHEMA:C]\n@P.ID:int|@P.x:int\n[DATA]\n1|1\n",
     R"({"P":[{"C":[{"@P.ID":"1","@P.x":"1"}],"ID":1}]})"},
    // Result rows
    {"result_row_resolves_references_and_link_names",
     "[SCHEMA:Tier]\ncode:str|d:float\n[DATA]\ng|0.1\n[SCHEMA:Customer]\nID:int\n[DATA]\n1\n"
     "[RESULT]\n[@Tier.code:str|who:@Customer.ID|@Customer.ID:int|n:int|miss:@Tier.code]\ng|1|1|+3|zz\n"
     "[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"Customer":[{"ID":1}],"Tier":[{"code":"g","d":0.1}],)"
     R"("result":{"data":[{"Customer":{"ID":1},"Tier":{"code":"g","d":0.1},"miss":"zz","n":3,"who":{"ID":1}}],)"
     R"("error":null,"status":"SUCCESS"}})"},
    // An "@" name is keyed by the label its row refers to, and a Reference type names it first.
    {"at_name_with_reference_type_keyed_by_type_label",
     "[SCHEMA:Tier]\ncode:str|d:float\n[DATA]\ng|0.1\n[SCHEMA:Other]\nx:str\n[DATA]\ng\n"
     "[RESULT]\n[@Other.x:@Tier.code]\ng\nzz\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"Other":[{"x":"g"}],"Tier":[{"code":"g","d":0.1}],)"
     R"("result":{"data":[{"Tier":{"code":"g","d":0.1}},{"Tier":"zz"}],"error":null,"status":"SUCCESS"}})"},
    {"first_of_two_records_with_same_first_cell",
     "[SCHEMA:T]\nk:str|v:int\n[DATA]\na|1\na|2\n[RESULT]\n[x:@T.k]\na\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"T":[{"k":"a","v":1},{"k":"a","v":2}],"result":{"data":[{"x":{"k":"a","v":1}}],"error":null,"status":"SUCCESS"}})"},
    // Cycles stop where a record is already being built further up.
    {"self_reference", "[SCHEMA:N]\nid:str|next:@N.id\n[DATA]\na|a\n[RESULT]\n[n:@N.id]\na\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"result":{"data":[{"n":{"id":"a","next":"a"}}],"error":null,"status":"SUCCESS"}})"},
    {"two_schema_reference_cycle",
     "[SCHEMA:A]\nid:str|b:@B.id\n[DATA]\na|b\n[SCHEMA:B]\nid:str|a:@A.id\n[DATA]\nb|a\n"
     "[RESULT]\n[x:@A.id]\na\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"result":{"data":[{"x":{"b":{"a":"a","id":"b"},"id":"a"}}],"error":null,"status":"SUCCESS"}})"},
    {"link_cycle", "[SCHEMA:A]\nID:int|@B.ID:int\n[DATA]\n1|1\n[SCHEMA:B]\nID:int|@A.ID:int\n[DATA]\n1|1\n"
                   "[RESULT]\n[a:@A.ID]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     R"({"result":{"data":[{"a":{"@B.ID":"1","B":[{"@A.ID":"1","ID":1}],"ID":1}}],"error":null,"status":"SUCCESS"}})"},
};

// The lambda takes the test's suffix from the row's name, so a failure is reported by word and not
// by index.
INSTANTIATE_TEST_SUITE_P(Table, ExportCases, ::testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapes the reader never produces: labels without schemas, records without cells, cells with
// white space at their ends.
TEST(DocumentExport, MessagesBuiltDirectly) {
  // Loose has no schema, so both its records come out as null. P's first record has no cells,
  // which counts as an empty first cell, and so the empty link of C's record 7 finds it; record 8
  // finds P's record 2. C's record 9 has no link cell and appears nowhere, as C is not a top-level
  // label. The cells " 1" and "1.0 " stay text: the export does not trim, and in the int_cells
  // case the reader has already done so.
  const std::vector<AgentMessage> messages = {
      DataBlock{"Loose", {{"1"}, {}}},
      SchemaBlock{0, "P", {{"ID", Int{}}, {"n", Int{}}, {"f", Float{}}}},
      DataBlock{"P", {{}, {"2", " 1", "1.0 "}}},
      SchemaBlock{0, "C", {{"ID", Int{}}, {"@P.ID", Int{}}}},
      DataBlock{"C", {{"7", ""}, {"8", "2"}, {"9"}}},
  };
  // These messages have no notation to start from, so export_text cannot be used and the
  // comparison of the two exports is repeated here.
  auto document = messages_to_document(messages);
  ASSERT_TRUE(document);
  auto direct = messages_to_document_text(messages);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct.value().view(), write_json(document.value()));
  EXPECT_EQ(write_json(document.value()),
            R"({"Loose":[null,null],"P":[{"C":[{"@P.ID":"","ID":7}]},)"
            R"({"C":[{"@P.ID":"2","ID":8}],"ID":2,"f":"1.0 ","n":" 1"}]})");
}

// A chain of records each referencing the next: nesting stops at the limit and the document stays
// within the JSON reader's depth, however long the chain.
TEST(DocumentExport, LongReferenceChainIsBoundedNotRecursedThrough) {
  std::string notation = "[SCHEMA:N]\nid:str|next:@N.id\n[DATA]\n";
  const int length = 200000;
  // Record 1 is 1|2, record 2 is 2|3, and the last one names 200001, which does not exist. A
  // recursion as deep as this chain would risk running out of stack.
  for (int i = 1; i <= length; ++i) notation += std::to_string(i) + '|' + std::to_string(i + 1) + '\n';
  // N references itself and is therefore not a top-level table. Without this row the document
  // would be empty; with it the export enters the chain at record 1.
  notation += "[RESULT]\n[n:@N.id]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  const std::string text = export_text(notation);
  ASSERT_FALSE(text.empty());
  // The chain's records nest kMaxRecordNesting deep; the innermost keeps its next id as text.
  const std::string innermost = std::string(R"({"id":")") + std::to_string(kMaxRecordNesting) + R"(","next":")" +
                                std::to_string(kMaxRecordNesting + 1) + R"("})";
  EXPECT_NE(text.find(innermost), std::string::npos);
  // The record one past the limit must not be opened as an object. The closing quote is part of
  // the search, so a longer id that starts with the same digits does not match.
  EXPECT_EQ(text.find(std::string(R"({"id":")") + std::to_string(kMaxRecordNesting + 1) + '"'), std::string::npos);
  EXPECT_TRUE(read_json(text));  // the written document reads back within the depth limit
}

// Here the nesting comes from links: record i links to i - 1, so record 2 becomes a child of
// record 1, record 3 a child of record 2, and so on. Record 1 links to 0, which no record has.
TEST(DocumentExport, LinkChainOfAllDepthsIsBoundedToo) {
  std::string notation = "[SCHEMA:N]\nID:int|@N.ID:int\n[DATA]\n";
  for (int i = 1; i <= 5000; ++i) notation += std::to_string(i) + '|' + std::to_string(i - 1) + '\n';
  // The column has a plain int type, so the row's 1 is resolved through the column's @ name and
  // leads to the top of the chain.
  notation += "[RESULT]\n[@N.ID:int]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  const std::string text = export_text(notation);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(read_json(text));
}

// Schemas that each reference the next twice double the document per level; a few KB of input
// would nest 2^40 objects. The export fails cleanly instead.
TEST(DocumentExport, ExponentialFanOutFailsCleanly) {
  std::string notation;
  const int levels = 40;
  for (int level = 0; level < levels; ++level) {
    const std::string next = std::string("L") + std::to_string(level + 1);
    // Both a and b hold x, the id of the single record one level down. One object at L0 therefore
    // contains two at L1, four at L2 and 2^40 at L40.
    notation += std::string("[SCHEMA:L") + std::to_string(level) + "]\nid:str|a:@" + next + ".id|b:@" + next + ".id\n[DATA]\nx|x|x\n";
  }
  // The last level references nothing, so the expansion is finite and the refusal comes from size,
  // not from a cycle.
  notation += std::string("[SCHEMA:L") + std::to_string(levels) + "]\nid:str\n[DATA]\nx\n";
  notation += "[RESULT]\n[r:@L0.id]\nx\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  // Keeps the input small, so that the refusal below can be put down to the expansion and not to
  // long notation.
  ASSERT_LT(notation.size(), 4096U);
  auto messages = parse_messages(notation);
  ASSERT_TRUE(messages);
  auto document = messages_to_document(messages.value());
  ASSERT_FALSE(document);
  // rfind with position 0 is a prefix test, which leaves the rest of the message free to change.
  EXPECT_EQ(document.error().text().rfind("Document too large", 0), 0U) << document.error().text();
  EXPECT_FALSE(messages_to_document_text(messages.value()));
}

// Heavy but honest sharing stays within the output limit: 10^5 rows referencing a handful of records.
TEST(DocumentExport, OrdinarySharingFitsTheBudget) {
  std::string notation = "[SCHEMA:P]\nid:str|name:str|price:float|a:str|b:str|c:str|d:str|e:str\n[DATA]\n";
  for (int p = 0; p < 10; ++p) notation += std::string("p") + std::to_string(p) + "|name|1.5|a|b|c|d|e\n";
  notation += "[SCHEMA:Line]\nid:int|product:@P.id|qty:int\n[DATA]\n";
  for (int i = 0; i < 100000; ++i) notation += std::to_string(i) + "|p" + std::to_string(i % 10) + "|2\n";
  notation += "[RESULT]\n[line:@Line.id]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  auto messages = parse_messages(notation);
  ASSERT_TRUE(messages);
  EXPECT_TRUE(messages_to_document(messages.value()));
}

// An index grown a message at a time, with its lookup indexes built in between (as a reader of a
// long reply does), answers every lookup as an index built afresh from the same messages does:
// random blocks of three labels that reference and link to each other, schemas replaced midway
// (links, references and widths change), first cells repeated and missing.
TEST(DocumentExport, IndexGrownBlockByBlockResolvesAsAFreshOne) {
  // Names that start with @ are links and types that start with @ are references. In @X.A.ID more
  // text stands before A.ID, much like @SubOrder.ID in the containment case above.
  const std::vector<std::string> kFields = {"name:str", "n:int", "x:float", "r:@B.ID", "s:@C.ID", "t:str", "u:int",
                                            "@A.ID:str", "@B.ID:int", "@X.A.ID:str"};
  // Blocks are drawn from the first three labels, so lookups for D have to miss. The cells "" and
  // 9 are never generated either, which adds misses within labels that do exist.
  const std::vector<std::string_view> kLabels = {"A", "B", "C", "D"};
  const std::vector<std::string_view> kCells = {"1", "2", "3", "", "9"};
  // The fixed seed and plain % make the rounds the same on each run and platform; the standard
  // fixes the output of mt19937 but not that of its distributions.
  std::mt19937 random(20261217);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string notation;
    // Gives 2 to 12 blocks. With three labels, any round of four or more blocks must repeat a
    // label, and so replaces a schema.
    for (int block = 0; block < 2 + round % 11; ++block) {
      const std::string label(kLabels[random() % 3]);
      const std::size_t width = 1 + random() % 4;
      notation += "[SCHEMA:" + label + "]\nID:str";
      for (std::size_t f = 1; f < width; ++f) notation += "|" + kFields[random() % kFields.size()];
      notation += "\n[DATA]\n";
      // Zero rows are possible, which leaves a DATA block without records.
      for (std::size_t row = random() % 4; row > 0; --row) {
        for (std::size_t c = 0; c < width; ++c) notation += (c > 0 ? "|" : "") + std::to_string(1 + random() % 3);
        notation += "\n";
      }
    }
    auto messages = parse_messages(notation);
    ASSERT_TRUE(messages) << notation;
    std::vector<ReferenceLookup> lookups;
    for (std::string_view label : kLabels) {
      for (std::string_view cell : kCells) lookups.push_back({label, cell});
    }
    // Lives across the whole inner loop and keeps whatever its lookups have built, whereas fresh
    // is made anew for each prefix.
    export_walk::DocumentIndex grown;
    for (std::size_t end = 1; end <= messages.value().size(); ++end) {
      grown.add(messages.value()[end - 1]);
      // The same number goes to the fresh index and to the lookup on the prefix. If they differed,
      // the comparison of limits below would not be a fair one.
      grown.set_extra_input_bytes(end);
      // Copies the first end messages, so the fresh side knows nothing of later blocks.
      const std::vector<AgentMessage> prefix(messages.value().begin(), messages.value().begin() + end);
      export_walk::DocumentIndex fresh(prefix, end);
      // This call runs before the next add, so a lookup index that add failed to keep up to date
      // would give a stale answer in a later step.
      auto from_grown = resolve_references(grown, lookups);
      auto from_fresh = resolve_references(prefix, lookups, end);
      ASSERT_EQ(bool(from_grown), bool(from_fresh));
      ASSERT_TRUE(from_grown);
      for (std::size_t i = 0; i < lookups.size(); ++i) {
        const auto& a = from_grown.value()[i];
        const auto& b = from_fresh.value()[i];
        // A lookup that finds no record gives an empty optional, and both sides must miss on the
        // same ones before their values can be compared.
        ASSERT_EQ(a.has_value(), b.has_value()) << notation << lookups[i].label << " " << lookups[i].cell;
        if (a) {
          EXPECT_EQ(write_json(*a), write_json(*b)) << notation << lookups[i].label << " " << lookups[i].cell;
        }
      }
      // A label can leave the top level when a later block references or links to it, so this is
      // checked after each message.
      for (std::string_view label : kLabels) EXPECT_EQ(grown.is_top_level(label), fresh.is_top_level(label));
      EXPECT_EQ(grown.limit(), fresh.limit());
    }
  }
}

}  // namespace
}  // namespace tarnwick
