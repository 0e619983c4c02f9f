// Asset types, their code prefixes and code patterns, and who owns a prefix.
#include <boost/json/array.hpp>

#include <cctype>

#include "core/api_error.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;

// Longest body after "XX#": room for every pattern, short enough for labels and paths.
constexpr std::size_t kMaxCodeBody = 30;

// Each byte is cast to unsigned char, so bytes above 127 reach the predicate as positive values
// and fail it. An empty view passes, so callers check emptiness separately.
bool all_of(std::string_view s, int (*pred)(int)) {
  for (char c : s)
    if (!pred(static_cast<unsigned char>(c))) return false;
  return true;
}
// Uses ASCII ranges only, independent of the locale, unlike isupper and isdigit.
int is_capital(int c) { return c >= 'A' && c <= 'Z'; }
int is_digit(int c) { return c >= '0' && c <= '9'; }
int is_capital_or_digit(int c) { return is_capital(c) || is_digit(c); }

// The hint appended to a pattern error. Process, area and line share one text headed by the type's
// own prefix; free types get the generic form.
std::string pattern_text(const AssetType& t) {
  switch (t.level) {
    case Level::kLocation:
      return "LO#AAAXXX: tre lettere e tre cifre (es. LO#STB001).";
    case Level::kProcess:
    case Level::kArea:
    case Level::kLine:
      return std::string(t.prefix) +
             "#AXXX: una lettera e tre cifre (es. PR#V101 processo, AR#P101 area, LI#L002 linea).";
    case Level::kEquipment:
      return "EQ#YYYZZNNCC: tre lettere ISA (XCV, TI, TT…), area ZZ, sottocategoria NN, progressivo CC (es. "
             "EQ#XCV010101).";
    case Level::kFree:
      break;
  }
  return std::string(t.prefix) +
         "#CODICE: lettere o numeri, senza _ - . (progressivo automatico a quattro cifre con Proponi).";
}

// Checks only the body after "#". A location needs three capitals and three digits (STB001).
// Process, area and line need one capital and three digits (V101). Equipment needs three capitals
// and six digits (XCV010101). Free types take any body, since check_code_text has already checked
// its characters.
bool follows_pattern(const AssetType& t, std::string_view body) {
  switch (t.level) {
    case Level::kLocation:
      return body.size() == 6 && all_of(body.substr(0, 3), is_capital) && all_of(body.substr(3), is_digit);
    case Level::kProcess:
    case Level::kArea:
    case Level::kLine:
      // The size test comes first, so body[0] exists when it is read.
      return body.size() == 4 && is_capital(body[0]) && all_of(body.substr(1), is_digit);
    case Level::kEquipment:
      return body.size() == 9 && all_of(body.substr(0, 3), is_capital) && all_of(body.substr(3), is_digit);
    case Level::kFree:
      return true;
  }
  return false;
}

// Ensures the system resource types first, so they exist before the company's resource types are
// read. Each entry is a [code, label, prefix] array: asset types in table order, resource types
// ordered by type_id.
json::value types_reply(RequestContext& ctx) {
  ensure_system_resource_types(ctx);
  json::array assets, resources;
  for (const auto& t : asset_types()) assets.push_back(json::array{t.code, t.label, t.prefix});
  auto rows = ctx.db().query(
      "SELECT type_id, description, prefix FROM asset_resource_type WHERE company_id = ? ORDER BY type_id",
      {ctx.company_id()});
  for (const auto& r : rows.rows) resources.push_back(json::array{r.text(0), r.text(1), r.text(2)});
  return json::object{{"asset_types", std::move(assets)}, {"resource_types", std::move(resources)}};
}

}  // namespace

// The table is built once on first call, so pointers returned by the lookups below stay valid for
// the program's life. Each prefix appears once, so a lookup by prefix finds at most one type.
const std::vector<AssetType>& asset_types() {
  // The functional-location levels first; the free-standing types after them.
  static const std::vector<AssetType> kTypes = {
      {"LOC", "Sito", "LO", Level::kLocation},
      {"PRO", "Processo", "PR", Level::kProcess},
      {"ARE", "Area", "AR", Level::kArea},
      {"LIN", "Linea", "LI", Level::kLine},
      {"EQP", "Apparecchiatura", "EQ", Level::kEquipment},
      {"VEI", "Veicolo", "VE", Level::kFree},
      {"ATT", "Attrezzatura", "AT", Level::kFree},
      {"IMM", "Immobile", "IM", Level::kFree},
      {"ICT", "Apparato informatico", "IC", Level::kFree},
  };
  return kTypes;
}

// Linear scan of the nine entries; returns nullptr when nothing matches.
const AssetType* find_asset_type(std::string_view code) {
  for (const auto& t : asset_types())
    if (t.code == code) return &t;
  return nullptr;
}

const AssetType* asset_type_by_prefix(std::string_view prefix) {
  for (const auto& t : asset_types())
    if (t.prefix == prefix) return &t;
  return nullptr;
}

// Trims spaces, tabs, CR and LF at both ends and uppercases the rest. For example, " ve#t0001\n"
// gives "VE#T0001"; all-blank input gives "".
std::string upper_trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  std::string out(s.substr(b, e - b + 1));
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Returns the text before the first '#', or "" when there is none: "LO#STB001" gives "LO".
std::string code_prefix(std::string_view code_text) {
  auto hash = code_text.find('#');
  return hash == std::string_view::npos ? std::string() : std::string(code_text.substr(0, hash));
}

// Returns the text after the first '#', or the whole text when there is none: "LO#STB001" gives
// "STB001".
std::string code_part(std::string_view code_text) {
  auto hash = code_text.find('#');
  return std::string(hash == std::string_view::npos ? code_text : code_text.substr(hash + 1));
}

// Checks the shape first: two capitals, '#', then one to 30 capitals or digits. Lower case fails,
// so callers uppercase before calling. With a type, the prefix and the pattern are checked next;
// for example, LO#STB01 with type LOC passes the shape and fails the pattern. A null type checks
// the shape only.
void check_code_text(std::string_view code_text, const AssetType* type, std::string_view field) {
  auto hash = code_text.find('#');
  std::string_view prefix = hash == std::string_view::npos ? std::string_view() : code_text.substr(0, hash);
  std::string_view body = hash == std::string_view::npos ? std::string_view() : code_text.substr(hash + 1);
  if (prefix.size() != 2 || !all_of(prefix, is_capital) || body.empty() || body.size() > kMaxCodeBody ||
      !all_of(body, is_capital_or_digit))
    throw ApiError::validation(field, "Il codice \"" + std::string(code_text) +
                                          "\" non è valido: formato XX#CODICE, due lettere di tipologia, '#', lettere "
                                          "o numeri (al massimo " +
                                          std::to_string(kMaxCodeBody) + ").");
  if (!type) return;
  if (prefix != type->prefix)
    throw ApiError::validation(field, "Il codice " + std::string(code_text) + " non ha il prefisso " +
                                          std::string(type->prefix) + "# del tipo " + std::string(type->label) + ".");
  if (!follows_pattern(*type, body))
    throw ApiError::validation(field, "Il codice " + std::string(code_text) + " non rispetta lo schema del tipo " +
                                          std::string(type->label) + ": " + pattern_text(*type));
}

// Asset-type prefixes take precedence; otherwise the company's resource types are consulted. A
// resource owner has a null type and its prefix text as the owner name. An unknown prefix gives
// nullopt.
std::optional<PrefixOwner> prefix_owner(RequestContext& ctx, std::string_view prefix) {
  if (const AssetType* t = asset_type_by_prefix(prefix)) return PrefixOwner{std::string(t->code), t};
  ensure_system_resource_types(ctx);
  auto r = ctx.db().query("SELECT prefix FROM asset_resource_type WHERE company_id = ? AND prefix = ?",
                          {ctx.company_id(), std::string(prefix)});
  if (r.empty()) return std::nullopt;
  return PrefixOwner{r.first().text(0), nullptr};
}

void register_type_routes(Router& router) {
  // Loaded once by the registry's frame and by every form that picks a type.
  router.add("GET", "/asset/types", Access::signed_in(),
             [](RequestContext& ctx) { return json_reply(types_reply(ctx)); });
}

}  // namespace keldra::asset
