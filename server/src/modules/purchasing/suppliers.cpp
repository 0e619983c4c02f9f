// Suppliers are resources of the registry (type Supplier); purchasing adds a profile to each:
// the payment and VAT defaults that new documents take, currency, lead time, notes and whether
// the supplier is still in use.
#include <boost/json.hpp>
#include <cctype>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/purchasing/purchasing.hpp"
#include "modules/sales/sales.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::purchasing {
namespace {

namespace json = boost::json;

// Yields one row per resource of the current company whose type passes the type filter. The
// profile is LEFT JOINed, so a supplier without a profile still appears with nulls in columns 9 to
// 17. Column 18 counts the supplier's orders that are not deleted and are in one of the four
// listed statuses. Callers append more AND conditions and an ORDER BY, so the text has to end
// inside the WHERE clause, and its only placeholder, the company id, is the first parameter.
constexpr const char* kSupplierRows =
    "SELECT r.id, k.code_id, r.name, r.lastname, r.cf_piva, r.city, r.email, r.phone, r.mobile, p.id, p.version, "
    "p.payment_method_id, p.payment_term_id, p.currency_id, p.lead_time_days, p.default_vat_regime, p.notes, "
    "p.is_active, (SELECT COUNT(*) FROM purchasing_order o WHERE o.supplier_resource_id = r.id AND o.deleted_at IS "
    "NULL AND o.status IN ('DRAFT', 'SENT', 'CONFIRMED', 'PARTIALLY_RECEIVED')) FROM asset_resource r JOIN "
    "asset_resource_type t ON t.id = r.type_id JOIN asset_code k ON k.id = r.code_id LEFT JOIN "
    "purchasing_supplier_profile p ON p.resource_id = r.id AND p.company_id = r.company_id WHERE r.company_id = ? "
    "AND t.type_id = 'RTYPE004'";

// Each byte goes through unsigned char before tolower, which keeps the argument in the range
// tolower accepts even for bytes above 127.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns JSON null for a null column instead of the 0 the row accessor would give, so an absent
// reference stays distinguishable from id 0.
json::value id_or_null(const db::RowView& r, int i) {
  return r.is_null(i) ? json::value(nullptr) : json::value(r.integer(i));
}

// A null column 9 (profile id) means the LEFT JOIN found no profile, and every profile-only value
// then becomes null rather than empty text or zero. The name joins name and lastname and then
// trims, so a resource with no lastname gets no trailing space. Phone falls back to mobile when
// phone is empty. is_active counts "1", "t" or "true" as true, and any other stored text as false.
json::object supplier_row(const db::RowView& r) {
  bool profile = !r.is_null(9);
  std::string name = resource::trimmed(std::string(r.text(2)) + " " + std::string(r.text(3)));
  return {{"resource_id", r.integer(0)},
          {"code", r.text(1)},
          {"name", name},
          {"cf_piva", r.text(4)},
          {"city", r.text(5)},
          {"email", r.text(6)},
          {"phone", r.text(7).empty() ? r.text(8) : r.text(7)},
          {"open_orders", r.integer(18)},
          // Supplier item codes are not kept yet: the count is unknown, not zero.
          {"item_codes", nullptr},
          {"profile_id", id_or_null(r, 9)},
          {"version", id_or_null(r, 10)},
          {"payment_method_id", id_or_null(r, 11)},
          {"payment_term_id", id_or_null(r, 12)},
          {"currency_id", id_or_null(r, 13)},
          {"lead_time_days", profile ? json::value(r.integer(14)) : json::value(nullptr)},
          {"default_vat_regime", profile ? json::value(r.text(15)) : json::value(nullptr)},
          {"notes", profile ? json::value(r.text(16)) : json::value(nullptr)},
          {"is_active", profile ? json::value(r.text(17) == "1" || r.text(17) == "t" || r.text(17) == "true")
                                : json::value(nullptr)}};
}

// Runs the list query narrowed to one resource. The callback assigns out, so the result is the
// matching row, or nullopt when the id is not a supplier of the current company.
std::optional<json::object> supplier(RequestContext& ctx, std::int64_t resource_id) {
  std::optional<json::object> out;
  ctx.db().each(std::string(kSupplierRows) + " AND r.id = ?", {ctx.company_id(), resource_id},
                [&](const db::RowView& r) { out = supplier_row(r); });
  return out;
}

// Reads an optional reference from the body: absent, null or blank text mean none. An integer, or
// text holding only an integer after trimming, is accepted. "12" gives 12, but "12a" stops stoll
// after two characters, so used differs from the size and id is reset. Other JSON types such as
// double or bool also leave id empty and fail at the next check. table is concatenated into the
// SQL, so only fixed table names are passed.
std::optional<std::int64_t> optional_id(const json::object& body, const char* field, const char* table,
                                        RequestContext& ctx, const char* message) {
  auto it = body.find(field);
  if (it == body.end() || it->value().is_null()) return std::nullopt;
  std::optional<std::int64_t> id;
  if (it->value().is_int64()) id = it->value().as_int64();
  if (it->value().is_string()) {
    std::string t = resource::trimmed(it->value().as_string());
    if (t.empty()) return std::nullopt;
    try {
      std::size_t used = 0;
      // stoll throws on text that is not a number or is out of range. The empty catch leaves id
      // unset, so the "Atteso un identificativo." error reports it.
      id = std::stoll(t, &used);
      if (used != t.size()) id.reset();
    } catch (const std::exception&) {
    }
  }
  if (!id) throw ApiError::validation(field, "Atteso un identificativo.");
  // The id must name a row of that table in the current company; otherwise the caller's own
  // message is reported on the field.
  if (ctx.db()
          .query(std::string("SELECT 1 FROM ") + table + " WHERE id = ? AND company_id = ?", {*id, ctx.company_id()})
          .empty())
    throw ApiError::validation(field, message);
  return id;
}

json::value nullable(const std::optional<std::int64_t>& v) { return v ? json::value(*v) : json::value(nullptr); }

// Every input is parsed and checked before the write begins, so a validation error never opens a
// write. Inside the write, the supplier is reloaded, its profile is created or updated, and each
// changed field is audited.
json::object put_profile(RequestContext& ctx) {
  const json::object& body = ctx.body();
  std::int64_t resource_id = ctx.id_param("resource_id");
  auto method = optional_id(body, "payment_method_id", "sales_payment_method", ctx, "Metodo di pagamento non trovato.");
  auto term = optional_id(body, "payment_term_id", "sales_payment_term", ctx, "Termine di pagamento non trovato.");
  auto currency = optional_id(body, "currency_id", "asset_currency", ctx, "Valuta non trovata.");
  // An absent or null lead_time_days, or blank text, gives 0. An integer, or a double with no
  // fractional part (7.0 gives 7), is accepted. 7.5, or non-blank text such as "7", raises the
  // error.
  std::int64_t lead = 0;
  if (auto it = body.find("lead_time_days"); it != body.end() && !it->value().is_null()) {
    if (it->value().is_int64())
      lead = it->value().as_int64();
    else if (it->value().is_double() &&
             it->value().as_double() == static_cast<double>(static_cast<std::int64_t>(it->value().as_double())))
      lead = static_cast<std::int64_t>(it->value().as_double());
    else if (!(it->value().is_string() && resource::trimmed(it->value().as_string()).empty()))
      throw ApiError::validation("lead_time_days", "Il lead time è un numero intero di giorni.");
  }
  // The range check runs after defaulting, so an omitted lead time is stored as 0 and passes.
  if (lead < 0 || lead > 3650) throw ApiError::validation("lead_time_days", "Il lead time va da 0 a 3650 giorni.");
  // Missing, non-string or blank regimes all fall back to STANDARD.
  std::string regime = "STANDARD";
  if (auto it = body.find("default_vat_regime");
      it != body.end() && it->value().is_string() && !resource::trimmed(it->value().as_string()).empty())
    regime = resource::trimmed(it->value().as_string());
  // The regime is rejected when looking it up among the sales VAT regimes gives back the code
  // itself. A known regime therefore needs a label different from its code to pass.
  if (label_in(sales::vat_regimes(), regime) == regime)
    throw ApiError::validation("default_vat_regime", "Regime IVA sconosciuto: " + regime + ".");
  std::string notes;
  if (auto it = body.find("notes"); it != body.end() && it->value().is_string()) notes = it->value().as_string();
  // The limit counts bytes of the UTF-8 text, not characters.
  if (notes.size() > 20000) throw ApiError::validation("notes", "Le note superano i 20000 caratteri.");
  bool active = true;
  // Only a JSON boolean changes the flag; any other type is ignored and leaves the supplier
  // active.
  if (auto it = body.find("is_active"); it != body.end() && it->value().is_bool()) active = it->value().as_bool();

  ctx.write([&] {
    // Reloading inside the write means the existence check and the stored version come from the
    // same write as the insert or update.
    auto current = supplier(ctx, resource_id);
    if (!current) throw ApiError::not_found("Fornitore non trovato.");
    // The keys match those of supplier_row, so the audit loop can compare each new value with the
    // same key in current.
    json::object after{{"payment_method_id", nullable(method)},
                       {"payment_term_id", nullable(term)},
                       {"currency_id", nullable(currency)},
                       {"lead_time_days", lead},
                       {"default_vat_regime", regime},
                       {"notes", notes},
                       {"is_active", active}};
    std::string now = now_utc_iso();
    std::int64_t profile_id;
    std::string action;
    // A null profile_id means this is the first save, so the profile is inserted with no version
    // check. Otherwise the body's version must equal the stored one, and the UPDATE raises it by
    // one.
    if (current->at("profile_id").is_null()) {
      auto r = ctx.db().query(
          "INSERT INTO purchasing_supplier_profile (company_id, resource_id, payment_method_id, payment_term_id, "
          "currency_id, lead_time_days, default_vat_regime, notes, is_active, created_at, updated_at) VALUES (?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
          {ctx.company_id(), resource_id, method ? db::Param(*method) : db::Param(db::Null{}),
           term ? db::Param(*term) : db::Param(db::Null{}), currency ? db::Param(*currency) : db::Param(db::Null{}),
           lead, regime, notes, active, now, now});
      profile_id = r.first().integer(0);
      action = "CREATE";
    } else {
      if (body::version_of(body) != current->at("version").as_int64()) throw ApiError::stale_version();
      profile_id = current->at("profile_id").as_int64();
      ctx.db().query(
          "UPDATE purchasing_supplier_profile SET payment_method_id = ?, payment_term_id = ?, currency_id = ?, "
          "lead_time_days = ?, default_vat_regime = ?, notes = ?, is_active = ?, updated_at = ?, version = version + "
          "1 WHERE id = ?",
          {method ? db::Param(*method) : db::Param(db::Null{}), term ? db::Param(*term) : db::Param(db::Null{}),
           currency ? db::Param(*currency) : db::Param(db::Null{}), lead, regime, notes, active, now, profile_id});
      action = "UPDATE";
    }
    AuditEntry e{action, "purchasing", "SupplierProfile", profile_id, std::string(current->at("name").as_string())};
    // On CREATE every previous value counts as null, so every field whose new value is not null is
    // recorded, including empty notes. On UPDATE only values that differ from the reloaded row are
    // recorded.
    for (const auto& [field, value] : after) {
      json::value was = action == "CREATE" ? json::value(nullptr) : current->at(field);
      if (was != value) record_change(e, field, was, value);
    }
    ctx.audit(e);
    ctx.announce("/purchasing/suppliers/" + std::to_string(resource_id));
  });
  // Reading again after the write returns the new profile id and version for the client's next
  // PUT.
  return *supplier(ctx, resource_id);
}

}  // namespace

// Supplies the payment and VAT defaults a new purchasing document takes from its supplier. A
// supplier with no profile gives nullopt, and null columns leave the matching default unset.
std::optional<SupplierDefaults> supplier_defaults(RequestContext& ctx, std::int64_t resource_id) {
  auto r = ctx.db().query(
      "SELECT payment_method_id, payment_term_id, default_vat_regime FROM purchasing_supplier_profile WHERE "
      "resource_id = ? AND company_id = ?",
      {resource_id, ctx.company_id()});
  if (r.empty()) return std::nullopt;
  const auto& row = r.first();
  SupplierDefaults d;
  if (!row.is_null(0)) d.payment_method_id = row.integer(0);
  if (!row.is_null(1)) d.payment_term_id = row.integer(1);
  // The ordinary regime is what a document without one has already.
  if (row.text(2) != "STANDARD") d.vat_regime = row.text(2);
  return d;
}

void register_supplier_routes(Router& router) {
  router.add("GET", "/purchasing/suppliers", Access::permission_code("purchasing.supplier.read"),
             [](RequestContext& ctx) {
               std::string sql = kSupplierRows;
               db::Params params{ctx.company_id()};
               // A blank q adds no filter. Otherwise the same lowered pattern is bound to all five
               // LIKE placeholders, in the order of the appended condition. % and _ typed in q act
               // as LIKE wildcards.
               if (auto q = ctx.query("q"); q && !resource::trimmed(*q).empty()) {
                 sql +=
                     " AND (LOWER(r.name) LIKE ? OR LOWER(r.lastname) LIKE ? OR LOWER(k.code_id) LIKE ? OR "
                     "LOWER(r.cf_piva) LIKE ? OR LOWER(r.city) LIKE ?)";
                 // For example, " Bulloni " becomes "%bulloni%".
                 std::string like = "%" + lower(resource::trimmed(*q)) + "%";
                 for (int i = 0; i < 5; ++i) params.emplace_back(like);
               }
               // r.id breaks ties between equal names, so paging and repeated reads see one stable
               // order.
               sql += " ORDER BY LOWER(r.name), r.id";
               json::array out;
               ctx.db().each(sql, params, [&](const db::RowView& r) { out.push_back(supplier_row(r)); });
               return json_reply(out);
             });
  router.add("PUT", "/purchasing/suppliers/{resource_id}/profile",
             Access::permission_code("purchasing.supplier.update"),
             [](RequestContext& ctx) { return json_reply(put_profile(ctx)); });
  // Removes only the purchasing profile; the registry resource stays. A 404 comes back both when
  // the supplier is unknown and when it has no profile. The request carries no version.
  router.add(
      "DELETE", "/purchasing/suppliers/{resource_id}/profile", Access::permission_code("purchasing.supplier.delete"),
      [](RequestContext& ctx) {
        std::int64_t resource_id = ctx.id_param("resource_id");
        ctx.write([&] {
          auto current = supplier(ctx, resource_id);
          if (!current) throw ApiError::not_found("Fornitore non trovato.");
          if (current->at("profile_id").is_null())
            throw ApiError::not_found("Il fornitore non ha un profilo d'acquisto.");
          std::int64_t id = current->at("profile_id").as_int64();
          ctx.db().query("DELETE FROM purchasing_supplier_profile WHERE id = ?", {id});
          AuditEntry e{"DELETE", "purchasing", "SupplierProfile", id, std::string(current->at("name").as_string())};
          ctx.audit(e);
          ctx.announce("/purchasing/suppliers/" + std::to_string(resource_id));
        });
        return no_content();
      });
}

}  // namespace keldra::purchasing
