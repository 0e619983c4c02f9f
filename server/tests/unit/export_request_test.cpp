// The export body is read as it is parsed: the same answers as a JSON tree would give, whatever
// the order of the members, and a refusal as soon as the cells pass the cap.
#include "modules/files/export_request.hpp"

#include <gtest/gtest.h>

#include "core/api_error.hpp"

namespace keldra::files {
namespace {

TEST(ExportRequest, ReadsSheetsWhateverTheOrderOfTheirMembers) {
  auto r = read_export_request(
      R"({"sheets": [{"rows": [["a", 1, 2.5, true, null], []], "extra": {"x": [[1]]}, "headers": ["h"], "name": "N"},
                     {"name": "Vuoto"}],
          "other": [[1, {"y": 2}]], "file_name": "f"})",
      {});
  EXPECT_EQ(r.file_name, "f");
  EXPECT_EQ(r.rows, 2u);
  ASSERT_EQ(r.sheets.size(), 2u);
  const auto& s = r.sheets[0];
  EXPECT_EQ(s.name, "N");
  EXPECT_EQ(s.headers, std::vector<std::string>{"h"});
  ASSERT_EQ(s.cells.size(), 5u);
  EXPECT_EQ(s.cells[0].as_string(), "a");
  EXPECT_EQ(s.cells[2].as_double(), 2.5);
  EXPECT_TRUE(s.cells[4].is_null());
  EXPECT_EQ(s.row_ends, (std::deque<std::size_t>{5, 5}));
  EXPECT_TRUE(r.sheets[1].cells.empty());
}

TEST(ExportRequest, RefusesBadBodiesNamingTheField) {
  std::string many = R"({"file_name": "x", "sheets": [{"rows": [[{}]]})";
  for (int i = 0; i < 20; ++i) many += ", {}";
  many += "]}";
  struct Case {
    std::string body;
    int status;
    std::string field;  // empty: not a validation error
  } cases[] = {
      {"", 400, "file_name"},
      {"[]", 400, ""},
      {"\"x\"", 400, ""},
      {R"({"file_name": "x", "sheets": [)", 400, ""},
      {R"({"file_name": 3, "sheets": [{}]})", 400, "file_name"},
      {R"({"file_name": "x", "sheets": []})", 400, "sheets"},
      {R"({"file_name": "x", "sheets": {}})", 400, "sheets"},
      {R"({"file_name": "x", "sheets": [1]})", 400, "sheets"},
      {R"({"file_name": "x", "sheets": [{"headers": ["a", 1]}]})", 400, "headers"},
      {R"({"file_name": "x", "sheets": [{"rows": [1]}]})", 400, "rows"},
      {R"({"file_name": "x", "sheets": [{"rows": [[[1]]]}]})", 400, "rows"},
      {R"({"sheets": [{"rows": [[{}]]}]})", 400, "file_name"},  // the file name is judged first
      {many, 400, "sheets"},                                    // too many sheets, then their content
      {R"({"file_name": "x", "sheets": [{"rows": [[1, 2], [3, 4]]}]})", 413, ""},
  };
  for (const auto& c : cases) {
    try {
      read_export_request(c.body, {20, 3});
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status(), c.status) << c.body;
      const auto* field = e.details().if_contains("field");
      EXPECT_EQ(field ? std::string(field->as_string()) : std::string(), c.field) << c.body << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace keldra::files
