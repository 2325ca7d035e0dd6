// The output limit of the export and the import, max(64 MiB, 64 x the input), held to the byte
// on both sides of it, and inputs that would pass it far failing within memory of its order.
#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "convert/conversions.hpp"
#include "document/document_export.hpp"
#include "document/document_import.hpp"
#include "json_text/json_reader.hpp"
#include "parser/reader.hpp"

namespace tarnwick {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<AgentMessage> read_notation(const std::string& notation) {
  auto messages = parse_messages(notation);
  EXPECT_TRUE(messages);
  return messages ? std::move(messages).value() : std::vector<AgentMessage>{};
}

// The size of the exported JSON text, or nullopt when the export is refused as too large. The
// tree and the text written directly must be refused alike.
std::optional<std::size_t> exported_size(const std::vector<AgentMessage>& messages) {
  std::optional<std::size_t> size;
  {
    auto text = messages_to_document_text(messages);
    if (text) {
      size = text.value().size();
    } else {
      EXPECT_TRUE(text.error().text().starts_with("Document too large: ")) << text.error().text();
    }
  }
  EXPECT_EQ(messages_to_document(messages).has_value(), size.has_value());
  return size;
}

// The size of the imported notation text, or nullopt when the import is refused as too large.
std::optional<std::size_t> imported_size(const JsonValue& document) {
  auto text = document_to_notation(document);
  if (!text) {
    EXPECT_TRUE(text.error().text().starts_with("Document too large: ")) << text.error().text();
    return std::nullopt;
  }
  EXPECT_TRUE(document_to_messages(document));
  return text.value().size();
}

// One record with a text of `shared` bytes that `rows` rows refer to, and a record of its own
// holding a text of `once` bytes, which the document writes once.
std::vector<AgentMessage> shared_text(std::size_t shared, std::size_t rows, std::size_t once) {
  return read_notation("[SCHEMA:P]\nID:int|text:str\n[DATA]\n1|" + std::string(shared, 'x') +
                       "\n[SCHEMA:R]\np:@P.ID\n[DATA]\n" + repeat("1\n", rows) + "[SCHEMA:Once]\nv:str\n[DATA]\n" +
                       std::string(once, 'y') + "\n");
}

// A plain member of `shared` bytes beside `arrays` arrays of objects, each of whose tables repeats
// it in a parent record; the first array's object holds a text of `once` bytes, written once.
JsonValue plain_member_beside_arrays(std::size_t shared, std::size_t arrays, std::size_t once) {
  std::string json = R"({"m":")" + std::string(shared, 'x') + R"(","a0":[{"v":")" + std::string(once, 'y') + R"("}])";
  for (std::size_t i = 1; i < arrays; ++i) json += ",\"a" + std::to_string(i) + "\":[{}]";
  return read_json(json + "}").value();
}

constexpr std::size_t kFloor = std::size_t{64} << 20;

// At the floor: the shared text is grown until the output is just under the limit, then the text
// written once until the output is exactly the limit, which fits, and one byte more, which does
// not. input(shared, once) makes the input; size and input_size measure it.
template <class Input, class Size, class InputSize>
void expect_floor_held_to_the_byte(Input input, Size size, InputSize input_size) {
  const auto first = size(input(1, 1));
  const auto second = size(input(2, 1));
  ASSERT_TRUE(first && second);
  const std::size_t copies = *second - *first;  // of the shared text in the output
  const std::size_t shared = 1 + (kFloor - *first) / copies;
  const auto below = size(input(shared, 1));
  ASSERT_TRUE(below);
  ASSERT_LE(*below, kFloor);
  const std::size_t once = 1 + kFloor - *below;
  ASSERT_LT(input_size(input(shared, once)) * 64, kFloor);  // the floor, not the input, sets the limit
  EXPECT_EQ(size(input(shared, once)), kFloor);
  EXPECT_EQ(size(input(shared, once + 1)), std::nullopt);
}

TEST(OutputLimit, ExportFitsUpTo64MiBToTheByte) {
  // 670 rows share a 100 KB text: 67 MB of JSON from 100 KB of notation.
  expect_floor_held_to_the_byte([](std::size_t shared, std::size_t once) { return shared_text(shared, 670, once); },
                                exported_size, export_input_size);
}

TEST(OutputLimit, ImportFitsUpTo64MiBToTheByte) {
  // 1000 tables repeat a 67 KB member: 67 MB of notation from 80 KB of JSON.
  expect_floor_held_to_the_byte(
      [](std::size_t shared, std::size_t once) { return plain_member_beside_arrays(shared, 1000, once); },
      imported_size, import_input_size);
}

// Above the floor: 65 copies of the shared text make each of its bytes add 65 bytes of output
// and 1 of input, one more than the limit grows by; with 17 KB written once the output reaches
// 64 x the input (past 64 MiB) at one length of the shared text: that fits, and a byte more does
// not.
template <class Input, class Size, class InputSize>
void expect_64_times_held_to_the_byte(Input input, Size size, InputSize input_size) {
  const auto below_limit_by = [&](std::size_t shared) {
    const auto output = size(input(shared, 17000));
    EXPECT_TRUE(output);
    return static_cast<long long>(input_size(input(shared, 17000)) * 64) - static_cast<long long>(output.value_or(0));
  };
  const long long gap = below_limit_by(1000);
  ASSERT_EQ(gap - below_limit_by(1001), 1);
  ASSERT_GT(gap, 0);
  const std::size_t shared = 1000 + static_cast<std::size_t>(gap);
  const std::size_t in = input_size(input(shared, 17000));
  ASSERT_GT(in * 64, kFloor);  // the input sets the limit here
  EXPECT_EQ(size(input(shared, 17000)), in * 64);
  EXPECT_EQ(size(input(shared + 1, 17000)), std::nullopt);
}

TEST(OutputLimit, ExportFitsUpTo64TimesItsInputToTheByte) {
  expect_64_times_held_to_the_byte([](std::size_t shared, std::size_t once) { return shared_text(shared, 65, once); },
                                   exported_size, export_input_size);
}

TEST(OutputLimit, ImportFitsUpTo64TimesItsInputToTheByte) {
  expect_64_times_held_to_the_byte(
      [](std::size_t shared, std::size_t once) { return plain_member_beside_arrays(shared, 65, once); },
      imported_size, import_input_size);
}

// Ordinary documents the old budgets refused.
TEST(OutputLimit, OrdinaryDocumentsFit) {
  // One 1 KB record referenced by 150 rows: 2 KB of notation, 150 KB of JSON.
  EXPECT_TRUE(exported_size(shared_text(1000, 150, 1)));
  // One 10 KB text member beside 40 arrays of objects: 400 KB of notation.
  std::string json = R"({"note":")" + std::string(10000, 'x') + '"';
  for (int i = 0; i < 40; ++i) json += ",\"a" + std::to_string(i) + R"(":[{"x":1},{"x":2},{"x":3}])";
  const auto size = imported_size(read_json(json + "}").value());
  ASSERT_TRUE(size);
  EXPECT_GT(*size, 400000U);
}

// MARK: - Far past the limit

// The resident memory a call adds at its peak, or nullopt where that cannot be read: without
// /proc, or under a sanitizer, whose own bookkeeping would dwarf it.
std::optional<std::size_t> peak_memory_added(const std::function<void()>& call) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  call();
  return std::nullopt;
#else
  const auto read_kb = [](std::string_view field) -> std::optional<std::size_t> {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    }
    return std::nullopt;
  };
#ifdef __GLIBC__
  malloc_trim(0);  // memory freed by earlier tests would otherwise be reused unseen
#endif
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) {  // sets the peak back to the current resident size
      call();
      return std::nullopt;
    }
  }
  const auto before = read_kb("VmRSS:");
  call();
  const auto peak = read_kb("VmHWM:");
  if (!before || !peak) return std::nullopt;
  return *peak - *before;
#endif
}

struct FarPast {
  const char* name;
  std::function<bool()> converts;  // true when the conversion succeeded
};

class FarPastTheLimit : public ::testing::TestWithParam<FarPast> {};

// Each would write gigabytes or more; it fails having used memory of the order of the limit: a
// tree or tables stop at a share of it, and text stops at it, with at most one copy of the text
// made while its buffer grows (where the heap cannot grow the buffer in place).
TEST_P(FarPastTheLimit, FailsWithinMemoryOfTheLimit) {
  bool converted = true;
  const auto added = peak_memory_added([&] { converted = GetParam().converts(); });
  EXPECT_FALSE(converted);
  if (added) {
    EXPECT_LT(*added, 2 * kFloor + (std::size_t{16} << 20));
  }
}

// Schemas that each reference the next twice: 2^40 nested records from 2 KB.
std::vector<AgentMessage> reference_fan_out() {
  std::string notation;
  for (int level = 0; level < 40; ++level) {
    const std::string next = "L" + std::to_string(level + 1);
    notation += "[SCHEMA:L" + std::to_string(level) + "]\nid:str|a:@" + next + ".id|b:@" + next + ".id\n[DATA]\nx|x|x\n";
  }
  return read_notation(notation + "[SCHEMA:L40]\nid:str\n[DATA]\nx\n[RESULT]\n[r:@L0.id]\nx\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n");
}

// 3000 plain members beside 3000 arrays: every table's parent record repeats them all.
JsonValue members_beside_arrays() {
  std::string json = "{";
  for (int i = 0; i < 3000; ++i) json += "\"m" + std::to_string(i) + "\":\"v\",\"a" + std::to_string(i) + "\":[{\"x\":1}],";
  json.back() = '}';
  return read_json(json).value();
}

// A result whose first row has 2000 outputs, then 50000 empty rows, each written with a cell per output.
JsonValue short_rows_after_a_wide_one() {
  std::string json = R"({"result":{"data":[{)";
  for (int i = 0; i < 2000; ++i) json += "\"k" + std::to_string(i) + "\":1,";
  json.back() = '}';
  return read_json(json + repeat(",{}", 50000) + "]}}").value();
}

// A table row that brings a 1 MB identifier of its own and 10^4 children, each linked by it.
JsonValue long_identifier_with_many_children() {
  return read_json(R"({"t":[{"ID":")" + std::string(1000000, 'i') + R"(","c":[)" + repeat("{},", 9999) + "{}]}]}")
      .value();
}

const FarPast kFarPast[] = {
    {"export_text_of_a_reference_fan_out", [] { return messages_to_document_text(reference_fan_out()).has_value(); }},
    {"export_tree_of_a_reference_fan_out", [] { return messages_to_document(reference_fan_out()).has_value(); }},
    {"export_of_a_long_text_referenced_by_many_rows",
     [] { return messages_to_document(shared_text(1000000, 100000, 1)).has_value(); }},
    {"import_of_members_beside_arrays", [] { return document_to_messages(members_beside_arrays()).has_value(); }},
    {"import_of_short_rows_after_a_wide_one",
     [] { return document_to_messages(short_rows_after_a_wide_one()).has_value(); }},
    {"import_of_a_long_identifier_with_many_children",
     [] { return document_to_messages(long_identifier_with_many_children()).has_value(); }},
};

INSTANTIATE_TEST_SUITE_P(Table, FarPastTheLimit, ::testing::ValuesIn(kFarPast),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
