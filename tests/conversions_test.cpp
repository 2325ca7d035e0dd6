// The conversions the faces share: each failure comes back as one error, with its code and the
// place in the input where it was found.
#include "convert/conversions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json_text/json_reader.hpp"

namespace tarnwick {
namespace {

// Each conversion as text in, error or nothing out.
using Run = std::function<std::optional<Error>(std::string_view)>;

template <class Convert>
Run failure_of(Convert convert) {
  return [convert](std::string_view in) -> std::optional<Error> {
    auto out = convert(in);
    if (out) return std::nullopt;
    return out.error();
  };
}

const Run kParse = failure_of(notation_to_value_form);
const Run kSerialize = failure_of(value_form_to_notation);
const Run kToJson = failure_of(notation_to_document);
const Run kFromJson = failure_of([](std::string_view in) { return document_to_notation(in); });

struct Case {
  const char* name;
  const Run& run;
  std::string input;
  ErrorCode code;
  std::size_t line;
  std::size_t offset;
};

const Case kCases[] = {
    // Invalid UTF-8: the line and the offset of the first byte of the bad sequence.
    {"utf8_on_line_two", kParse, "[DATA]\nab\xff\n", ErrorCode::InvalidUtf8, 2, 9},
    {"utf8_surrogate", kToJson, "[CALL]\n[f]\nk:\xed\xa0\x80\n", ErrorCode::InvalidUtf8, 3, 13},
    {"utf8_cut_short", kSerialize, "{}\n\xe6\x9d", ErrorCode::InvalidUtf8, 2, 3},
    {"utf8_in_json", kFromJson, "{\"a\":\"\xc0\xaf\"}", ErrorCode::InvalidUtf8, 1, 6},
    // Notation: the reader's code and line.
    {"unknown_type", kParse, "[SCHEMA:T]\na:integer\n", ErrorCode::UnknownType, 2, kNoOffset},
    {"early_end", kToJson, "[RESULT]\n[]\n", ErrorCode::UnexpectedEof, 3, kNoOffset},
    // JSON: where reading stopped, and broken JSON told apart from the wrong shape.
    {"json_bad_value", kFromJson, "[1,2,x]", ErrorCode::InvalidJson, 0, 5},
    {"json_cut_off", kFromJson, "{\"a\":1", ErrorCode::InvalidJson, 0, 6},
    {"json_too_deep", kFromJson, std::string(128, '[') + std::string(128, ']'), ErrorCode::InvalidJson, 0, 127},
    {"value_form_broken", kSerialize, "{\"Call\":{\"function_name\":tru", ErrorCode::InvalidJson, 0, 25},
    {"value_form_wrong_shape", kSerialize, "[{\"Call\":[\"f\",[]]}]", ErrorCode::NotOneMessage, 0, kNoOffset},
    // Deep but well-formed members the value form skips are not a syntax error.
    {"value_form_deep_member", kSerialize, "{\"Call\":{\"x\":" + std::string(500, '[') + std::string(500, ']') + "}}",
     ErrorCode::NotOneMessage, 0, kNoOffset},
    {"writer_refusal", kSerialize, R"({"Data":{"records":[["[x"]]}})", ErrorCode::CannotWrite, 0, kNoOffset},
};

class ConversionErrors : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionErrors, CarryCodeAndPlace) {
  const Case& c = GetParam();
  const std::optional<Error> error = c.run(c.input);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, c.code) << error->text();
  EXPECT_EQ(error->line, c.line);
  EXPECT_EQ(error->offset, c.offset);
  EXPECT_EQ(error->text().rfind(error_code_text(c.code), 0), 0U) << error->text();
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionErrors, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Conversions, GiveTheirOutputs) {
  EXPECT_EQ(std::string(notation_to_value_form("[CALL]\n[f]\nk:1\n")->view()),
            R"([{"Call":{"function_name":"f","arguments":[["k","1"]]}}])");
  EXPECT_EQ(*value_form_to_notation(R"({"Call":{"function_name":"f","arguments":[["k","1"]]}})"), "[CALL]\n[f]\nk:1\n");
  EXPECT_EQ(std::string(notation_to_document("[CALL]\n[f]\nk:1\n")->view()),
            R"({"call":{"arguments":{"k":"1"},"function":"f"}})");
  EXPECT_EQ(*document_to_notation(std::string_view(R"({"call":{"function":"f"}})")), "[CALL]\n[f]\n\n");
}

}  // namespace
}  // namespace tarnwick
