// The fiscal profile (chamber of commerce, social security, tax office): one form for the company
// itself and for every registry resource (customers, suppliers), each with its own version.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/company/company.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"
#include "resource/records.hpp"
#include "resource/sub_resource.hpp"
#include "resource/values.hpp"

namespace keldra::company {
namespace {

namespace json = boost::json;
using resource::Field;

// The company's own profile and the per-resource sub-resource both use these fields, so the two
// forms share names, labels and limits. Text fields allow at most 100 characters unless another
// limit is given.
std::vector<Field> profile_fields() {
  auto text = [](const char* name, const char* label, std::size_t max = 100) {
    return Field::text(name, label).with_max_length(max);
  };
  return {
      text("legal_form", "Forma giuridica"),
      text("company_status", "Stato impresa"),
      text("rea_office", "CCIAA (provincia)", 50),
      text("rea_number", "Numero REA", 50),
      text("register_number", "N. registro imprese", 50),
      text("share_capital", "Capitale sociale", 50),
      text("ateco_codes", "Codici ATECO", 200),
      Field::date("chamber_registration_date", "Data iscrizione").mark_nullable(),
      text("inps_registration", "Matricola INPS", 50),
      text("inps_office", "Sede INPS"),
      text("inail_code", "Codice ditta INAIL", 50),
      text("inail_pat", "PAT INAIL", 50),
      text("construction_fund", "Matricola Cassa Edile", 50),
      text("tax_office", "Ufficio competente"),
      text("fiscal_regime", "Regime fiscale (RFxx)", 4),
      text("vat_period", "Liquidazione IVA", 10),
      Field::boolean("withholding_tax", "ritenuta d'acconto"),
      Field::boolean("split_payment", "split payment"),
      Field::boolean("vies_registered", "VIES"),
      text("notes", "Note", 10000),
  };
}

// A missing or non-string vat_period counts as empty and passes; any text other than MONTHLY or
// QUARTERLY is refused. When the key is absent, operator[] inserts a null entry.
void check_profile(json::object& values) {
  std::string period = values["vat_period"].is_string() ? std::string(values["vat_period"].as_string()) : "";
  if (period != "" && period != "MONTHLY" && period != "QUARTERLY")
    throw ApiError::validation("vat_period", "Liquidazione IVA: MONTHLY, QUARTERLY o vuota.");
}

// ---- the company's own profile: one row per company

const std::vector<Field>& fields() {
  // Built once on first use and kept for the life of the process. The column list, the JSON output
  // and the saved parameters all follow this order.
  static const std::vector<Field> all = profile_fields();
  return all;
}

// Reads the company's row straight into JSON text: version first, then each field from column 1
// on, in the order of fields(). When there is no row the text stays empty and the blank form below
// is returned.
std::string current_text(RequestContext& ctx) {
  std::string cols = "version";
  for (const auto& f : fields()) cols += ", " + f.name;
  std::string text;
  ctx.db().each("SELECT " + cols + " FROM company_fiscal_profile WHERE company_id = ?", {ctx.company_id()},
                [&](const db::RowView& row) {
                  text = "{\"version\":";
                  text += row.text(0);
                  resource::write_fields(text, fields(), row, 1);
                  text += '}';
                });
  if (!text.empty()) return text;
  // Until first saved: the empty form, version 0.
  json::object out{{"version", 0}};
  for (const auto& f : fields()) {
    json::value v = f.default_value ? resource::to_stored(f, *f.default_value) : json::value(nullptr);
    // A text field that is not nullable and has no default shows as "" rather than null.
    out[f.name] = v.is_null() && f.type == resource::FieldType::kText && !f.nullable ? json::value("") : v;
  }
  return json::serialize(out);
}

http::Response text_reply(std::string text) {
  http::Response res;
  res.body = std::move(text);
  return res;
}

http::Response save_company_profile(RequestContext& ctx) {
  const json::object& body = ctx.body();
  // The client sends back the version it read. It must be a JSON integer, so a version sent as a
  // string is refused.
  const json::value* v = body.if_contains("version");
  if (!v || !v->is_int64())
    throw ApiError::validation("version", "La versione (\"version\") deve essere un numero intero.");
  std::int64_t expected = v->as_int64();
  json::object values;
  // Every field gets a value. A field absent from the body, or one that to_stored turns into null,
  // takes the field's default when it has one.
  for (const auto& f : fields()) {
    auto it = body.find(f.name);
    json::value stored = it == body.end() ? json::value(nullptr) : resource::to_stored(f, it->value());
    if (stored.is_null() && f.default_value) stored = resource::to_stored(f, *f.default_value);
    values[f.name] = std::move(stored);
  }
  check_profile(values);
  return ctx.write([&] {
    // The stored version is read again inside the write and compared with the client's; a mismatch
    // means someone saved in between.
    json::object before = json::parse(current_text(ctx)).as_object();
    std::int64_t version = before["version"].as_int64();
    if (expected != version) throw ApiError::stale_version();
    AuditEntry e{"UPDATE", "users", "CompanyFiscalProfile", ctx.company_id(), "Profilo fiscale dell'azienda"};
    std::string sets, cols, marks;
    db::Params params;
    for (const auto& f : fields()) {
      // A null text is compared as "", the form current_text shows, so clearing a field that was
      // already empty records no change.
      json::value stored = values[f.name].is_null() && f.type == resource::FieldType::kText && !f.nullable
                               ? json::value("")
                               : values[f.name];
      if (!resource::same_value(f, before[f.name], stored)) record_change(e, f.name, before[f.name], stored);
      sets += ", " + f.name + " = ?";
      cols += ", " + f.name;
      marks += ", ?";
      // params holds the field values in the order of fields(). Each branch below adds updated_at
      // before them and the key columns around them to match its statement's placeholders.
      params.push_back(resource::to_param(f, values[f.name]));
    }
    // A save that changes nothing returns the current profile without writing, so the version
    // stays put and nothing is audited.
    if (e.changes.empty()) return text_reply(current_text(ctx));
    std::string now = now_utc_iso();
    db::Result r;
    try {
      // Version 0 means no row exists yet, so the first save inserts. Later saves update only
      // while the stored version still equals the one read, and they raise it by one.
      if (version > 0) {
        params.insert(params.begin(), now);
        params.push_back(ctx.company_id());
        params.push_back(version);
        r = ctx.db().query("UPDATE company_fiscal_profile SET updated_at = ?, version = version + 1" + sets +
                               " WHERE company_id = ? AND version = ?",
                           params);
      } else {
        // Insert order matches the column list: company_id, then updated_at, then each field.
        params.insert(params.begin(), {db::Param(ctx.company_id()), db::Param(now)});
        r = ctx.db().query("INSERT INTO company_fiscal_profile (company_id, updated_at" + cols + ") VALUES (?, ?" +
                               marks + ")",
                           params);
      }
    } catch (const db::ConstraintError&) {
      throw ApiError::stale_version();  // another first save won the race
    }
    // An update that matches no row means the version moved after it was read.
    if (r.affected == 0) throw ApiError::stale_version();
    ctx.audit(e);
    ctx.announce("/asset/company-fiscal-profile");
    return text_reply(current_text(ctx));
  });
}

// The registry's resources as far as their fiscal profile needs them: the record must exist in
// the caller's company, and the asset module's permissions decide who reads and who edits.
std::shared_ptr<resource::Collection> resources_view() {
  // Describes the asset resources with only their name as a field. The fiscal profile hangs off
  // each resource under the fiscal-profile segment and is stored in resource_fiscal_profile under
  // resource_id.
  auto c = std::make_shared<resource::Collection>();
  c->path = "/asset/resources";
  c->table = "asset_resource";
  c->permission = "asset.resource";
  c->app = "asset";
  c->model = "Resource";
  c->label_field = "name";
  c->fields = {Field::text("name", "Nome / ragione sociale")};
  resource::SubResource s;
  s.segment = "fiscal-profile";
  s.table = "resource_fiscal_profile";
  s.key = "resource_id";
  s.model = "FiscalProfile";
  s.fields = profile_fields();
  // Resource profiles get the same vat_period check as the company's own.
  s.validate = [](RequestContext&, std::int64_t, json::object& values) { check_profile(values); };
  c->sub_resources.push_back(std::move(s));
  return c;
}

}  // namespace

void register_fiscal_profile_routes(Router& router) {
  // Reading the profile needs either the read or the update permission; saving needs update.
  router.add("GET", "/asset/company-fiscal-profile",
             Access::permission_code("users.company.read").or_permission("users.company.update"),
             [](RequestContext& ctx) { return text_reply(current_text(ctx)); });
  router.add("PUT", "/asset/company-fiscal-profile", Access::permission_code("users.company.update"),
             save_company_profile);
  auto view = resources_view();
  // Only the sub-resource's routes are registered from this view.
  resource::register_sub_resource(router, view, view->sub_resources.front());
}

}  // namespace keldra::company
