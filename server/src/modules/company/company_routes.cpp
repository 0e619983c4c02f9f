// The company module: the company's own record (registry and contact data), the header lines and
// logo of its PDFs, and its fiscal profile; also the fiscal profile of every registry resource.
#include <sodium.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <optional>
#include <vector>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/services.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/company/company.hpp"
#include "modules/module.hpp"
#include "render/pdf.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::company {
namespace {

namespace json = boost::json;

// A member of the company record and the column that holds it.
struct Member {
  // JSON member name used both in the record returned by company_record and in the body read by
  // save_company.
  const char* name;
  // Column of the companies table, concatenated straight into SQL text by member_columns and
  // save_company, so only these constant names ever reach the query.
  const char* column;
  // Shown to the user inside validation messages, e.g. "Il campo \"Città\" deve essere un testo."
  const char* label;
  // Limit checked against the trimmed text's std::string size, so it counts bytes: "Città" is 6
  // bytes, not 5.
  std::size_t max_length;
};
// The order matters: company_record reads columns by position starting at 2 in this order, and
// save_company builds its SET list in the same order; a new member needs a matching column in
// companies.
constexpr Member kMembers[] = {
    {"company_name", "company_name", "Ragione sociale", 200},
    {"company_vat", "vat_number", "Partita IVA", 32},
    {"company_fiscal_code", "fiscal_code", "Codice fiscale", 32},
    {"company_street", "address", "Via", 200},
    {"company_street_number", "street_number", "Civico", 20},
    {"company_zip_code", "zip_code", "CAP", 20},
    {"company_city", "city", "Città", 100},
    {"company_province", "province", "Provincia", 10},
    {"company_region", "region", "Regione", 100},
    {"company_country", "country", "Paese", 100},
    {"company_email", "email", "Email", 200},
    {"company_phone", "phone", "Telefono", 50},
    {"company_website", "website", "Sito web", 200},
    {"company_pec", "pec", "PEC", 200},
    {"company_sdi", "sdi", "Codice SDI", 7},
    {"company_rea", "rea", "REA", 50},
    {"company_capital", "capital", "Capitale sociale", 50},
    {"company_ateco_codes", "ateco_codes", "Codici ATECO", 200},
    {"company_fiscal_regime", "fiscal_regime", "Regime fiscale (RFxx)", 4},
    {"footer_text", "footer_text", "Testo a piè di pagina dei documenti", 5000},
};

// Maps the "kind" value accepted by save_header to the companies column holding that header's
// text.
struct HeaderKind {
  const char* kind;
  const char* column;
};
constexpr HeaderKind kHeaderKinds[] = {
    {"fiscal", "header_text"}, {"reports", "header_text_reports"}, {"spare", "header_text_spare"}};
// Most lines a header text may have after trailing blank lines are trimmed, checked in
// save_header.
constexpr std::size_t kMaxHeaderLines = 10;
// Longest header line in bytes, not characters.
constexpr std::size_t kMaxHeaderLine = 200;

std::string member_columns() {
  // Comma-joins every column without a leading comma, e.g. "company_name, vat_number, fiscal_code,
  // …".
  std::string cols;
  for (const auto& m : kMembers) cols += std::string(cols.empty() ? "" : ", ") + m.column;
  return cols;
}

// Reads the caller's company row; throws not_found when it is missing, and returns version so
// writers can detect concurrent changes.
json::object company_record(RequestContext& ctx) {
  auto r =
      ctx.db().query("SELECT id, version, " + member_columns() + " FROM companies WHERE id = ?", {ctx.company_id()});
  if (r.empty()) throw ApiError::not_found();
  const auto& row = r.first();
  json::object out{{"id", row.integer(0)}};
  // Index 0 is id and 1 is version, so the members start at 2 in kMembers order.
  std::size_t i = 2;
  for (const auto& m : kMembers) out[m.name] = row.text(i++);
  out["version"] = row.integer(1);
  return out;
}

std::string upper(std::string s) {
  // The unsigned char cast keeps std::toupper defined for bytes above 127; only ASCII letters
  // change.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Expects every member as a string, as save_company builds them; validates and writes the
// normalised upper-case SDI and regime back into values.
void check_company(json::object& values) {
  if (values["company_name"].as_string().empty())
    throw ApiError::validation("company_name", "Il campo \"Ragione sociale\" è obbligatorio.");
  std::string sdi = upper(std::string(values["company_sdi"].as_string()));
  // Example: "abc1234" becomes "ABC1234" and passes; "abc12" fails on length, "ABC-123" on the
  // hyphen; empty is allowed.
  if (!sdi.empty() && ((sdi.size() != 6 && sdi.size() != 7) ||
                       sdi.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") != std::string::npos))
    throw ApiError::validation("company_sdi",
                               "Il codice SDI ha 7 caratteri (6 per la pubblica amministrazione), lettere e cifre.");
  values["company_sdi"] = sdi;
  std::string regime = upper(std::string(values["company_fiscal_regime"].as_string()));
  // Example: "rf01" becomes "RF01" and passes; "RF1" fails on length and "RFX1" on the digit
  // check.
  if (!regime.empty() &&
      (regime.size() != 4 || regime.compare(0, 2, "RF") != 0 || !std::isdigit(static_cast<unsigned char>(regime[2])) ||
       !std::isdigit(static_cast<unsigned char>(regime[3]))))
    throw ApiError::validation("company_fiscal_regime",
                               "Il regime fiscale si scrive RF seguito da due cifre (es. RF01).");
  values["company_fiscal_regime"] = regime;
  for (const char* field : {"company_email", "company_pec"}) {
    std::string v(values[field].as_string());
    if (!v.empty() && (v.find('@') == std::string::npos || v.find(' ') != std::string::npos))
      throw ApiError::validation(field, "Indirizzo email non valido: " + v + ".");
  }
}

// The version is checked before the write starts, so a missing or non-integer version fails
// without touching the database.
json::value save_company(RequestContext& ctx) {
  const json::object& body = ctx.body();
  const json::value* v = body.if_contains("version");
  if (!v || !v->is_int64())
    throw ApiError::validation("version", "La versione (\"version\") deve essere un numero intero.");
  std::int64_t expected = v->as_int64();
  return ctx.write([&]() -> json::value {
    // Re-read inside the write so the merge and the version comparison use the row as it is now.
    json::object before = company_record(ctx);
    // A client holding an older version gets stale_version before any field is validated.
    if (before["version"].as_int64() != expected) throw ApiError::stale_version();
    json::object values;
    for (const auto& m : kMembers) {
      const json::value* given = body.if_contains(m.name);
      // The whole record comes back; a member left out keeps what it holds.
      if (!given) {
        values[m.name] = before[m.name];
        continue;
      }
      if (!given->is_string() && !given->is_null())
        throw ApiError::validation(m.name, std::string("Il campo \"") + m.label + "\" deve essere un testo.");
      // Null clears the member; a string is trimmed by resource::trimmed before its length is
      // checked.
      std::string text = given->is_null() ? std::string() : resource::trimmed(given->as_string());
      if (text.size() > m.max_length)
        throw ApiError::validation(
            m.name, std::string("Il campo \"") + m.label + "\" supera " + std::to_string(m.max_length) + " caratteri.");
      values[m.name] = text;
    }
    check_company(values);
    // The entry gathers one change per differing member through record_change; its description is
    // the new company name.
    AuditEntry e{"UPDATE", "users", "Company", ctx.company_id(), std::string(values["company_name"].as_string())};
    std::string sets;
    db::Params params;
    for (const auto& m : kMembers) {
      // Unchanged members stay out of both the SET list and the audit entry.
      if (before[m.name] == values[m.name]) continue;
      record_change(e, m.name, before[m.name], values[m.name]);
      sets += std::string(", ") + m.column + " = ?";
      params.push_back(std::string(values[m.name].as_string()));
    }
    // Nothing changed: the row, its version and updated_at stay as they are, and nothing is
    // audited or announced.
    if (e.changes.empty()) return before;
    // Parameters must follow the placeholders: updated_at, then each changed value, then id and
    // the expected version. Example with only the city changed: "UPDATE companies SET updated_at =
    // ?, version = version + 1, city = ? WHERE id = ? AND version = ?" with [now, city, id,
    // expected].
    params.insert(params.begin(), now_utc_iso());
    params.push_back(ctx.company_id());
    params.push_back(expected);
    auto r = ctx.db().query(
        "UPDATE companies SET updated_at = ?, version = version + 1" + sets + " WHERE id = ? AND version = ?", params);
    // No row matched, meaning the version moved after the read above (or the row is gone), so the
    // client must reload.
    if (r.affected == 0) throw ApiError::stale_version();
    ctx.audit(e);
    ctx.announce("/kuvo/company");
    // Re-read so the reply carries the new version the next save must send.
    return company_record(ctx);
  });
}

// ---- branding

std::string joined(std::initializer_list<std::string> parts, std::string_view separator) {
  // Empty parts are skipped so no doubled separators appear: joined({"", "Roma"}, " ") gives
  // "Roma".
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// The header lines the company data gives when no header text is written.
json::array default_lines(const json::object& c) {
  // Every named member must exist in c as a string, otherwise at or as_string throws.
  auto t = [&](const char* name) { return std::string(c.at(name).as_string()); };
  std::string place = joined({t("company_zip_code"), t("company_city")}, " ");
  // Example: "00100", "Roma" and "RM" give "00100 Roma (RM)".
  if (!t("company_province").empty()) place = joined({place, "(" + t("company_province") + ")"}, " ");
  std::string street = joined({t("company_street"), t("company_street_number")}, " ");
  std::string country = t("company_country");
  // The country is left out for "IT" or "Italia"; e.g. "Via Roma 1 - 00100 Roma (RM)".
  std::string address =
      joined({street, place, country == "IT" || country == "Italia" ? std::string() : country}, " - ");
  std::string vat = t("company_vat"), cf = t("company_fiscal_code");
  // The fiscal code is printed only when it differs from the VAT number, as is common for
  // companies.
  std::string tax = joined(
      {vat.empty() ? std::string() : "P.IVA " + vat, cf.empty() || cf == vat ? std::string() : "C.F. " + cf}, " - ");
  std::string contact =
      joined({t("company_phone").empty() ? std::string() : "Tel. " + t("company_phone"), t("company_email")}, " - ");
  json::array out;
  // Empty lines are dropped, so the fallback has between one and five lines.
  for (const std::string& line :
       {t("company_name"), address, tax, contact, t("company_pec").empty() ? std::string() : "PEC " + t("company_pec")})
    if (!line.empty()) out.push_back(json::value(line));
  return out;
}

// version here is branding_version, separate from the company record's version; custom_logo is
// true when logo_type is non-empty. default_lines costs a second query through company_record.
json::object branding(RequestContext& ctx) {
  auto r = ctx.db().query(
      "SELECT header_text, header_text_reports, header_text_spare, branding_version, logo_type FROM companies "
      "WHERE id = ?",
      {ctx.company_id()});
  if (r.empty()) throw ApiError::not_found();
  const auto& row = r.first();
  return {{"header_text", row.text(0)},          {"header_text_reports", row.text(1)},
          {"header_text_spare", row.text(2)},    {"default_lines", default_lines(company_record(ctx))},
          {"custom_logo", !row.text(4).empty()}, {"version", row.integer(3)}};
}

json::value save_header(RequestContext& ctx) {
  const json::object& body = ctx.body();
  const HeaderKind* kind = nullptr;
  // A missing or non-string kind becomes "", which matches no entry and is rejected below.
  std::string name =
      body.contains("kind") && body.at("kind").is_string() ? std::string(body.at("kind").as_string()) : "";
  for (const auto& k : kHeaderKinds)
    if (name == k.kind) kind = &k;
  if (!kind) throw ApiError::validation("kind", "Intestazione sconosciuta: si sceglie tra fiscal, reports e spare.");
  const json::value* text_value = body.if_contains("header_text");
  if (text_value && !text_value->is_string() && !text_value->is_null())
    throw ApiError::validation("header_text", "L'intestazione deve essere un testo.");
  // A missing or null header_text becomes empty text, which clears the header.
  std::string text = text_value && text_value->is_string() ? std::string(text_value->as_string()) : "";
  // Removing carriage returns makes "\r\n" count as one line break.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // Blank lines at the end print nothing; blank text means the fallback.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::size_t lines = 0;
  // Splits on '\n' and counts lines; empty text skips the loop with zero lines. For "A\nB": the
  // first line runs to 1, from becomes 2; the second ends at size 3, from becomes 4 and the loop
  // stops with 2 lines.
  for (std::size_t from = 0; from <= text.size() && !text.empty();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    if (to - from > kMaxHeaderLine)
      throw ApiError::validation("header_text",
                                 "Una riga dell'intestazione supera " + std::to_string(kMaxHeaderLine) + " caratteri.");
    ++lines;
    from = to + 1;
  }
  if (lines > kMaxHeaderLines)
    throw ApiError::validation("header_text",
                               "L'intestazione ha al massimo " + std::to_string(kMaxHeaderLines) + " righe.");
  const json::value* v = body.if_contains("version");
  if (!v || !v->is_int64())
    throw ApiError::validation("version", "La versione (\"version\") deve essere un numero intero.");
  std::int64_t expected = v->as_int64();

  return ctx.write([&]() -> json::value {
    json::object before = branding(ctx);
    // 0 is what a client sends before it has read any branding.
    if (expected != 0 && expected != before["version"].as_int64()) throw ApiError::stale_version();
    // Same text as stored: returns without raising branding_version or auditing.
    if (before[kind->column].as_string() == text) return before;
    AuditEntry e{"UPDATE", "users", "CompanyBranding", ctx.company_id(), "Intestazione " + name};
    record_change(e, kind->column, before[kind->column], json::value(text));
    // The column comes from kHeaderKinds, never from the request text.
    ctx.db().query(std::string("UPDATE companies SET ") + kind->column +
                       " = ?, branding_version = branding_version + 1, updated_at = ? WHERE id = ?",
                   {text, now_utc_iso(), ctx.company_id()});
    ctx.audit(e);
    ctx.announce("/kuvo/company/branding");
    return branding(ctx);
  });
}

// ---- logo

std::string decode_base64(std::string_view text) {
  // Room for the decoded bytes: every 4 Base64 characters give at most 3 bytes, plus slack; 8
  // characters allow 9. The string is cut to the decoded length afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Spaces, tabs and line breaks are skipped, so wrapped Base64 decodes; with no end pointer the
  // call fails unless the whole text is consumed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw ApiError::validation("data_base64", "Il logo non è in Base64 valido.");
  out.resize(length);
  return out;
}

json::value upload_logo(RequestContext& ctx) {
  const json::object& body = ctx.body();
  const json::value* data = body.if_contains("data_base64");
  if (!data || !data->is_string() || data->as_string().empty())
    throw ApiError::validation("data_base64", "Manca il file del logo (data_base64).");
  std::string_view text(data->as_string().data(), data->as_string().size());
  // A data URL such as "data:image/png;base64,…" is rejected instead of failing later as bad
  // Base64.
  if (text.substr(0, 5) == "data:")
    throw ApiError::validation("data_base64", "Il logo va inviato in Base64 senza il prefisso \"data:\".");
  std::string bytes = decode_base64(text);
  // The limit is checked on the decoded bytes and answered with 413, not a validation error.
  if (bytes.size() > kMaxLogoBytes) throw ApiError(413, "too_large", "Il logo supera 3 MB.");
  // Empty when the bytes are not a readable PNG or JPEG or exceed pdf::kMaxImagePixels.
  auto info = pdf::inspect_image(bytes);
  if (!info)
    throw ApiError::validation("data_base64", "Il file non è un'immagine PNG o JPEG leggibile, o supera " +
                                                  std::to_string(pdf::kMaxImagePixels / 1000000) +
                                                  " milioni di pixel.");
  // The stored type comes from the detected format, not from anything the client says.
  std::string type = info->format == pdf::ImageFormat::kPng ? "image/png" : "image/jpeg";
  // Stored as sent (canonical Base64 of the checked bytes).
  std::string stored(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(stored.data(), stored.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL written by sodium_bin2base64; dropping it keeps
  // it out of the stored text.
  stored.resize(stored.size() - 1);
  return ctx.write([&]() -> json::value {
    AuditEntry e{"UPDATE", "users", "CompanyBranding", ctx.company_id(), "Logo"};
    // The old value is always recorded as null; the new one reads like "image/png, 400x120, 12345
    // byte".
    record_change(e, "logo", json::value(nullptr),
                  json::value(type + ", " + std::to_string(info->width) + "x" + std::to_string(info->height) + ", " +
                              std::to_string(bytes.size()) + " byte"));
    // Replaces any earlier logo; raising branding_version lets clients see the branding changed.
    ctx.db().query(
        "UPDATE companies SET logo_data = ?, logo_type = ?, branding_version = branding_version + 1, updated_at = ? "
        "WHERE id = ?",
        {stored, type, now_utc_iso(), ctx.company_id()});
    ctx.audit(e);
    ctx.announce("/kuvo/company/branding");
    return branding(ctx);
  });
}

json::value remove_logo(RequestContext& ctx) {
  return ctx.write([&]() -> json::value {
    // The logo_type condition makes a second delete change nothing: no version bump, no audit, no
    // announcement, while the current branding is still returned.
    auto r = ctx.db().query(
        "UPDATE companies SET logo_data = '', logo_type = '', branding_version = branding_version + 1, updated_at = ? "
        "WHERE id = ? AND logo_type <> ''",
        {now_utc_iso(), ctx.company_id()});
    if (r.affected > 0) {
      AuditEntry e{"UPDATE", "users", "CompanyBranding", ctx.company_id(), "Logo"};
      record_change(e, "logo", json::value("logo dell'azienda"), json::value(nullptr));
      ctx.audit(e);
      ctx.announce("/kuvo/company/branding");
    }
    return branding(ctx);
  });
}

http::Response logo_file(RequestContext& ctx) {
  auto r = ctx.db().query("SELECT logo_data, logo_type FROM companies WHERE id = ?", {ctx.company_id()});
  // No row, or an empty logo_type, means there is no logo to send.
  if (r.empty() || r.first().text(1).empty()) throw ApiError::not_found("Nessun logo caricato.");
  // The logo is stored as Base64 and decoded on every request.
  std::string bytes = decode_base64(r.first().text(0));
  // The download name follows the stored type; anything but image/png is named logo.jpg.
  bool png = r.first().text(1) == "image/png";
  return file_reply(std::move(bytes), r.first().text(1), png ? "logo.png" : "logo.jpg");
}

// Permission for every write route here; it is the "update" action of "users.company" declared in
// company_module.
const std::string kUpdate = "users.company.update";

void install(Router& router, Services& services) {
  register_company_routes(router);
  register_fiscal_profile_routes(router);
  // The company's own documents (registration certificate, DURC…): only the caller's company.
  services.document_entities.add(
      {"company", "Azienda", "users.company.read", "Amministrazione", "Azienda",
       [](RequestContext& ctx, std::int64_t id) -> std::optional<std::vector<std::string>> {
         // Another company's id is refused, so its documents cannot be reached this way.
         if (id != ctx.company_id()) return std::nullopt;
         // Document key for the company, e.g. id 7 gives "AZ-7".
         return std::vector<std::string>{"AZ-" + std::to_string(id)};
       }});
}

}  // namespace

void register_company_routes(Router& router) {
  // Every signed-in user of the company reads it: PDF headers and document forms need it.
  router.add("GET", "/kuvo/company", Access::signed_in(),
             [](RequestContext& ctx) { return json_reply(company_record(ctx)); });
  router.add("PUT", "/kuvo/company", Access::permission_code(kUpdate),
             [](RequestContext& ctx) { return json_reply(save_company(ctx)); });
  router.add("GET", "/kuvo/company/branding", Access::signed_in(),
             [](RequestContext& ctx) { return json_reply(branding(ctx)); });
  router.add("PUT", "/kuvo/company/branding", Access::permission_code(kUpdate),
             [](RequestContext& ctx) { return json_reply(save_header(ctx)); });
  // logo_file already builds the file response, so it is passed directly.
  router.add("GET", "/kuvo/company/branding/logo", Access::signed_in(), logo_file);
  // Base64 makes a file a third larger; a little more for the JSON around it.
  router.add(
      "PUT", "/kuvo/company/branding/logo", Access::permission_code(kUpdate),
      [](RequestContext& ctx) { return json_reply(upload_logo(ctx)); }, kMaxLogoBytes / 3 * 4 + 64 * 1024);
  router.add("DELETE", "/kuvo/company/branding/logo", Access::permission_code(kUpdate),
             [](RequestContext& ctx) { return json_reply(remove_logo(ctx)); });
}

}  // namespace keldra::company

namespace keldra {

// Registers the company module after the asset module, with its own migrations, the read and
// update permissions and the demo seed.
Module company_module() {
  return Module{
      .name = "company",
      .dependencies = {"asset"},
      .migrations = "company",
      .permissions = {{"users.company", {"read", "update"}, "Dati dell'azienda"}},
      .install = company::install,
      .demo = company::seed_demo,
  };
}

}  // namespace keldra
