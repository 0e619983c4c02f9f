// An uploaded workbook. Input that starts like a zip file is read as the whole file, so that the
// zip layer itself is exercised; any other input is cut at NUL bytes into the sheet, the shared
// strings, the workbook and its relationships, which are packed into a valid zip here, so that
// the mutator works on the XML directly instead of on compressed bytes.
#include <zlib.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/xlsx.hpp"

namespace {

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A zip of stored (uncompressed) entries.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, directory;
  for (const auto& [name, data] : entries) {
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    auto offset = static_cast<std::uint32_t>(out.size());
    auto size = static_cast<std::uint32_t>(data.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, crc), put32(out, size), put32(out, size);
    put16(out, static_cast<std::uint32_t>(name.size())), put16(out, 0);
    out += name;
    out += data;
    put32(directory, 0x02014b50);
    put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
    put16(directory, 0), put16(directory, 0);
    put32(directory, crc), put32(directory, size), put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(name.size()));
    put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0);
    put32(directory, 0), put32(directory, offset);
    directory += name;
  }
  auto dir_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size())), put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, dir_offset);
  put16(out, 0);
  return out;
}

const char kWorkbook[] =
    R"(<workbook xmlns:r="r"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char kRels[] =
    R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";

std::string packed(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    auto nul = input.find('\0');
    parts.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos || parts.size() == 4) break;
    input.remove_prefix(nul + 1);
  }
  std::vector<std::pair<std::string, std::string>> entries{
      {"xl/workbook.xml", parts.size() > 2 ? parts[2] : kWorkbook},
      {"xl/_rels/workbook.xml.rels", parts.size() > 3 ? parts[3] : kRels},
      {"xl/worksheets/sheet1.xml", parts[0]}};
  if (parts.size() > 1) entries.emplace_back("xl/sharedStrings.xml", parts[1]);
  return make_zip(entries);
}

std::string scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = scratch_dir();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes = input.starts_with(std::string_view("PK\x03\x04", 4)) ? std::string(input) : packed(input);
  keldra::xlsx::ReadLimits limits;
  try {
    auto rows = keldra::xlsx::read_first_sheet(bytes, dir, limits);
    assert(rows.size() <= limits.max_rows);
    for (const auto& r : rows) assert(r.cells.size() <= limits.max_columns);
  } catch (const keldra::xlsx::ReadError&) {
  }
  return 0;
}
