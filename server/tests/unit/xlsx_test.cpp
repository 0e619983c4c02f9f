/*
 * Tests the xlsx writer and reader: a written workbook reads back cell for cell, sheet names are
 * cleaned, and the reader refuses non-zip input, zips with no workbook, unpacking past ReadLimits,
 * and column references past its limit. zip_of, zip_with and workbook_with build archives by hand
 * with minizip, so the reader can be fed layouts the writer never makes. The error checks look for
 * Italian fragments in ReadError::what(), so rewording those messages breaks them.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "render/xlsx.hpp"

namespace keldra::xlsx {
namespace {

namespace json = boost::json;
// Scratch folder handed to both write_workbook and read_first_sheet.
const std::string kTmp = std::filesystem::temp_directory_path().string();

TEST(Xlsx, WrittenWorkbooksReadBackCellForCell) {
  // The header list becomes row 1, so data rows start at 2.
  Sheet s{"Unità di misura", {"Simbolo", "Descrizione", "Quantità", "Attivo"}, {}};
  s.add_row({"kg", "Chilo \"grammi\" & <altro>", 12.5, true});
  s.add_row({"m²", nullptr, -3, false});
  std::string bytes = write_workbook({s}, kTmp);
  auto rows = read_first_sheet(bytes, kTmp);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"Simbolo", "Descrizione", "Quantità", "Attivo"}));
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"kg", "Chilo \"grammi\" & <altro>", "12.5", "true"}));
  EXPECT_EQ(rows[2].number, 3);
  // nullptr reads back as an empty string, and numbers and booleans come back as their text: 12.5,
  // -3, true, false.
  EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"m²", "", "-3", "false"}));
}

TEST(Xlsx, SheetNamesFollowExcelRules) {
  // Brackets, colon, slash and question mark are dropped while the spaces stay: "Costi " + "2026"
  // + " " + "ab". An empty name becomes Foglio plus the index + 1, so index 2 gives Foglio3.
  EXPECT_EQ(safe_sheet_name("Costi [2026]: a/b?", 0), "Costi 2026 ab");
  EXPECT_EQ(safe_sheet_name("", 2), "Foglio3");
  EXPECT_EQ(safe_sheet_name(std::string(40, 'x'), 0).size(), 31u);
  // 30 x's plus the two-byte è make 32 bytes; cutting at 31 would split the è, so the name ends at
  // 30.
  EXPECT_EQ(safe_sheet_name(std::string(30, 'x') + "è", 0).size(), 30u);  // never half a character
  // Two sheets whose names clash are both written.
  std::string bytes = write_workbook({{"Dati", {"a"}, {}}, {"dati", {"b"}, {}}}, kTmp);
  EXPECT_FALSE(bytes.empty());
}

// Builds the archive in a file under kTmp, reads it back into memory and deletes it; minizip's
// return codes are not checked.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string path = kTmp + "/keldra-zip-test.zip";
  zipFile z = zipOpen64(path.c_str(), 0);
  for (const auto& [name, content] : entries) {
    zipOpenNewFileInZip64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1);
    zipWriteInFileInZip(z, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::remove(path.c_str());
  return ss.str();
}

std::string zip_with(const std::string& name, const std::string& content) { return zip_of({{name, content}}); }

// A workbook whose first sheet is `sheet_data` (the inside of <sheetData>).
std::string workbook_with(const std::string& sheet_data) {
  // The least a reader needs to reach a sheet: the workbook names rId1, the relationships map rId1
  // to worksheets/sheet1.xml, and that part holds the rows.
  return zip_of({{"xl/workbook.xml", R"(<workbook><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                 {"xl/_rels/workbook.xml.rels",
                  R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
                 {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>"}});
}

TEST(Xlsx, RefusesWhatIsNotAWorkbookAndBombs) {
  EXPECT_THROW(read_first_sheet("Simbolo;Descrizione\nkg;Chili\n", kTmp), ReadError);
  EXPECT_THROW(read_first_sheet(zip_with("hello.txt", "hi"), kTmp), ReadError);
  // 8 MB of zeros packs into a few KB; the reader stops at its limit instead of inflating it all.
  ReadLimits small;
  small.max_unpacked_bytes = 1024 * 1024;
  std::string bomb = zip_with("xl/workbook.xml", std::string(8 * 1024 * 1024, ' '));
  // Confirms the archive really is small, so the refusal below comes from the unpacked size, not
  // the input's.
  EXPECT_LT(bomb.size(), 100u * 1024);
  try {
    read_first_sheet(bomb, kTmp, small);
    FAIL() << "a bomb was read";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("troppo grande"), std::string::npos) << e.what();
  }
}

// Cell and row references at the edges of int: read or refused, never overflowed.
TEST(Xlsx, HostileReferencesAreReadOrRefused) {
  try {
    // Sixty column letters name a column far past any real sheet; the reader must refuse it rather
    // than overflow computing the index.
    read_first_sheet(workbook_with(R"(<row><c r=")" + std::string(60, 'S') + R"(1"><v>1</v></c></row>)"), kTmp);
    FAIL() << "a column past every limit was read";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("troppe colonne"), std::string::npos) << e.what();
  }
  auto rows = read_first_sheet(
      workbook_with(R"(<row r="2147483647"><c><v>1</v></c></row><row><c><v>2</v></c></row>)"), kTmp);
  ASSERT_EQ(rows.size(), 2u);
  // The unnumbered row after row 2147483647 would be 2147483648, past int; the reader keeps it at
  // 2147483647 instead of wrapping.
  EXPECT_EQ(rows[1].number, 2147483647);
  EXPECT_EQ(rows[1].cells, std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace keldra::xlsx
