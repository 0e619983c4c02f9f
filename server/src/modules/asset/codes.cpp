// The code registry: codes with a type prefix, free until an asset or resource takes one; the
// next free code of a pattern; the code choice of the asset and resource forms.
#include <boost/json/value.hpp>
#include <set>

#include "core/api_error.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "request/body.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

// Who holds a code, as the registry lists it.
constexpr const char* kUsedBy =
    "CASE WHEN EXISTS (SELECT 1 FROM asset_asset a WHERE a.code_id = asset_code.id) THEN 'asset' "
    "WHEN EXISTS (SELECT 1 FROM asset_resource r WHERE r.code_id = asset_code.id) THEN 'resource' END";
// A code is free when neither an asset nor a resource holds it; this serves as the "available"
// filter.
constexpr const char* kFree =
    "NOT EXISTS (SELECT 1 FROM asset_asset a WHERE a.code_id = asset_code.id) AND "
    "NOT EXISTS (SELECT 1 FROM asset_resource r WHERE r.code_id = asset_code.id)";

// Returns the code text and who holds it. ELSE '' makes a free code read as an empty string
// instead of NULL.
constexpr const char* kSelectCode =
    "SELECT code_id, CASE WHEN EXISTS (SELECT 1 FROM asset_asset a WHERE a.code_id = asset_code.id) THEN 'asset' "
    "WHEN EXISTS (SELECT 1 FROM asset_resource r WHERE r.code_id = asset_code.id) THEN 'resource' ELSE '' END "
    "FROM asset_code WHERE id = ? AND company_id = ?";
// LIKE on the stem plus an exact length counts only codes with exactly the progressive's width
// after the stem. For base "VE#T" and 4 digits, VE#T0001 matches, but VE#T00012 and VE#T001 do
// not.
constexpr const char* kSelectTakenCodes =
    "SELECT code_id FROM asset_code WHERE company_id = ? AND code_id LIKE ? AND LENGTH(code_id) = ?";

using body::text_of;

// New codes: the text in capitals, the type recorded from the prefix when none is chosen, and the
// pattern of the type. Edits change only what follows "#": the prefix is fixed for good.
void validate_code(RequestContext& ctx, json::object& values, const json::object* before, const json::object& body) {
  // Creation path: the code text is normalised and checked, and the type is recorded.
  if (!before) {
    if (values["code_id"].is_null()) return;  // the required check names the field
    std::string text = upper_trimmed(text_of(values["code_id"]));
    std::string prefix = code_prefix(text);
    json::value& chosen = values["asset_type"];
    // A chosen type is accepted when it is an asset type code, or a two-letter resource prefix
    // that no asset type uses. The code must then carry that type's prefix: type VEI needs VE#,
    // and a resource prefix needs itself followed by '#'.
    if (!chosen.is_null()) {
      std::string type = upper_trimmed(text_of(chosen));
      const AssetType* t = find_asset_type(type);
      bool known = t || (type.size() == 2 && prefix_owner(ctx, type) && !asset_type_by_prefix(type));
      if (!known) throw ApiError::validation("asset_type", "Tipologia sconosciuta: " + type + ".");
      std::string wanted = t ? std::string(t->prefix) : type;
      if (prefix != wanted)
        throw ApiError::validation("code_id",
                                   "Il codice " + text + " non ha il prefisso " + wanted + "# della tipologia scelta.");
      chosen = type;
    } else if (auto owner = prefix_owner(ctx, prefix)) {
      // With no type chosen, the prefix's owner is recorded when there is one; otherwise
      // asset_type stays null.
      chosen = owner->asset_type;
    }
    // Asset prefixes get their pattern checked; resource and unknown prefixes get only the general
    // shape.
    check_code_text(text, asset_type_by_prefix(prefix), "code_id");
    values["code_id"] = text;
    return;
  }
  // On update only "suffix" in the body changes the code, and the prefix comes from the stored
  // code. For example, stored VE#T0001 with suffix " t0002 " gives VE#T0002.
  auto suffix = body.find("suffix");
  if (suffix == body.end()) return;
  if (!suffix->value().is_string()) throw ApiError::validation("suffix", "Il codice deve essere un testo.");
  std::string prefix = code_prefix(text_of(before->at("code_id")));
  std::string text = prefix + "#" + upper_trimmed(suffix->value().as_string());
  check_code_text(text, asset_type_by_prefix(prefix), "suffix");
  values["code_id"] = text;
}

// Stem rules and progressive width of each pattern, as "Proponi" fills them.
struct Progressive {
  // Width of the progressive, which is zero-padded to it.
  std::size_t digits;
  // Largest progressive the width allows; past it the search wraps to free lower numbers.
  std::int64_t last;
};

// Expects a stem already in capitals, as next_free_code passes it. A location stem STB gives
// LO#STB001 onward. An equipment stem XCV0101 gives EQ#XCV010101 onward. A free stem T gives
// VE#T0001 onward.
Progressive progressive_for(const AssetType* type, const std::string& stem) {
  auto only = [&](std::size_t from, std::size_t n, bool digits) {
    if (stem.size() < from + n) return false;
    for (std::size_t i = from; i < from + n; ++i)
      if (digits ? !std::isdigit(static_cast<unsigned char>(stem[i])) : (stem[i] < 'A' || stem[i] > 'Z')) return false;
    return true;
  };
  // A null type, which is what a resource prefix has, follows the free rules.
  switch (type ? type->level : Level::kFree) {
    case Level::kLocation:
      if (stem.size() != 3 || !only(0, 3, false))
        throw ApiError::validation("stem", "Per una Location servono tre lettere (es. STB).");
      return {3, 999};
    case Level::kProcess:
    case Level::kArea:
    case Level::kLine:
      if (stem.size() != 1 || !only(0, 1, false))
        throw ApiError::validation("stem", "Serve una lettera del segmento (es. V, P, L).");
      return {3, 999};
    case Level::kEquipment:
      if (stem.size() != 7 || !only(0, 3, false) || !only(3, 4, true))
        throw ApiError::validation("stem",
                                   "Per un equipment servono la sigla ISA di tre lettere, l'area ZZ e la "
                                   "sottocategoria NN (es. XCV0101).");
      return {2, 99};
    case Level::kFree:
      break;
  }
  // Longest root the form offers.
  constexpr std::size_t kMaxRoot = 12;
  // A free stem may be empty, so a bare prefix gets codes such as VE#0001.
  for (char c : stem)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      throw ApiError::validation("stem", "La radice può avere solo lettere e cifre.");
  if (stem.size() > kMaxRoot)
    throw ApiError::validation("stem", "La radice può avere al massimo " + std::to_string(kMaxRoot) + " caratteri.");
  return {4, 9999};
}

// Gated by a permission check here rather than by the route, since the route admits any signed-in
// user.
http::Response next_code(RequestContext& ctx) {
  // Whoever may create a code, directly or with an asset or a resource, may ask for the next one.
  bool allowed = false;
  for (const char* p : {"asset.code.create", "asset.asset.create", "asset.asset.update", "asset.resource.create",
                        "asset.resource.update"})
    allowed = allowed || ctx.can(p);
  if (!allowed) throw ApiError::forbidden("Permesso negato: serve asset.code.create.");
  auto prefix = ctx.query("prefix");
  if (!prefix) throw ApiError::validation("prefix", "Manca il prefisso del codice (\"prefix\").");
  // The stem is optional and treated as empty when missing.
  return json_reply(json::object{{"code_id", next_free_code(ctx, *prefix, ctx.query("stem").value_or(""))}});
}

}  // namespace

// code_id is unique and fixed at creation; edits reach it only through the suffix path of
// validate_code.
std::shared_ptr<Collection> code_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/asset/codes";
  c->table = "asset_code";
  c->permission = "asset.code";
  c->app = "asset";
  c->model = "Code";
  c->label_field = "code_id";
  c->fields = {
      Field::text("code_id", "Codice")
          .mark_required()
          .mark_sortable()
          .mark_searchable()
          .mark_unique()
          .mark_create_only()
          .with_max_length(40)
          .with_example("VE#T0001"),
      Field::text("description", "Descrizione")
          .mark_required()
          .mark_searchable()
          .with_max_length(200)
          .with_example("Furgone assistenza"),
      Field::text("asset_type", "Tipologia").mark_create_only().mark_sortable().mark_nullable().with_max_length(10).with_example("VEI"),
      Field::computed_from("used_by", "Usato da", FieldType::kText, kUsedBy),
  };
  c->default_sort = {"code_id"};
  // The "prefix" filter compares the first two characters of code_id with the listed values.
  c->filters = {{"available", kFree, true}, {"prefix", "SUBSTR(code_id, 1, 2) IN ({values})"}};
  c->routes.remove_unused = true;
  c->validate = validate_code;
  return c;
}

void add_code_rules(const Registry& registry) {
  // A renamed code renames what is derived from it: the cost centres of the asset's branch (paths
  // are computed on read). Announced so that open trees and lists reload.
  const Collection* cost_centres = registry.cost_centres.get();
  const Collection* assets = registry.assets.get();
  registry.codes->after_write = [cost_centres, assets](RequestContext& ctx, std::int64_t id, const json::object& values,
                                               const json::object* before) {
    // Only a change of the text of an existing code triggers renaming.
    if (!before || !values.contains("code_id") || values.at("code_id") == before->at("code_id")) return;
    auto asset =
        ctx.db().query("SELECT id FROM asset_asset WHERE code_id = ? AND company_id = ?", {id, ctx.company_id()});
    if (!asset.empty()) {
      rederive_cost_centres(ctx, *cost_centres, *assets, asset.first().integer(0), false);
      ctx.announce("/asset/assets/" + std::to_string(asset.first().integer(0)));
    }
    auto res =
        ctx.db().query("SELECT id FROM asset_resource WHERE code_id = ? AND company_id = ?", {id, ctx.company_id()});
    // A resource holding the code is only announced; nothing is re-derived for it.
    if (!res.empty()) ctx.announce("/asset/resources/" + std::to_string(res.first().integer(0)));
  };
}

// The prefix must be exactly two characters and have an owner, either an asset type or one of the
// company's resource types.
std::string next_free_code(RequestContext& ctx, const std::string& prefix_in, const std::string& stem_in) {
  std::string prefix = upper_trimmed(prefix_in), stem = upper_trimmed(stem_in);
  auto owner = prefix.size() == 2 ? prefix_owner(ctx, prefix) : std::nullopt;
  if (!owner)
    throw ApiError::validation("prefix",
                               "Prefisso \"" + prefix + "\" sconosciuto: nessun tipo di asset o di risorsa lo usa.");
  // The stem is validated against the owner's pattern, which also fixes the width and the highest
  // number.
  Progressive p = progressive_for(owner->type, stem);
  std::string base = prefix + "#" + stem;
  std::set<std::int64_t> taken;
  auto rows = ctx.db().query(kSelectTakenCodes,
                             {ctx.company_id(), base + "%", static_cast<std::int64_t>(base.size() + p.digits)});
  // Tails that are all digits go into the set. Because the length is matched exactly, each tail
  // has exactly p.digits characters.
  for (const auto& r : rows.rows) {
    std::string tail = r.text(0).substr(base.size());
    if (tail.find_first_not_of("0123456789") == std::string::npos) taken.insert(std::stoll(tail));
  }
  // After the highest progressive in use; numbers freed below it are taken only when none is left
  // above, so that a deleted asset's code is not handed out again at once.
  std::int64_t next = taken.empty() ? 1 : *taken.rbegin() + 1;
  // For example, taken {1, 2, 5} gives 6. With a location stem whose 999 is in use and 3 free, the
  // search wraps and gives 3.
  if (next > p.last) {
    next = 0;
    for (std::int64_t n = 1; n <= p.last && !next; ++n)
      if (!taken.contains(n)) next = n;
  }
  // next is still 0 only when every number from 1 to last is taken.
  if (!next) throw ApiError::conflict("Nessun codice libero per " + base + ": tutti i progressivi sono usati.");
  std::string digits = std::to_string(next);
  // Zero-padded to the width: 7 with three digits gives "007", as in LO#STB007.
  return base + std::string(p.digits - digits.size(), '0') + digits;
}

// The body's "code" takes three forms. Absent or null keeps the current code. {"id": n} picks an
// existing code. {"code_id", "description"} creates a code through the code collection, which runs
// validate_code on it. The result is the code record's id.
std::int64_t resolve_code_choice(RequestContext& ctx, const Collection& codes, const json::object& body,
                                 const CodeRule& rule, std::optional<std::int64_t> current,
                                 const std::string& fallback_description) {
  // check_code_text checks the type's pattern when the rule has a type; the prefix comparison also
  // covers rules with no type.
  auto check_prefix = [&](const std::string& text) {
    check_code_text(text, rule.type);
    if (code_prefix(text) != rule.prefix)
      throw ApiError::validation(
          "code", "Il codice " + text + " non ha il prefisso " + rule.prefix + "# " + rule.owner_label + ".");
  };
  auto existing = [&](std::int64_t code_id) {
    auto r = ctx.db().query(kSelectCode, {code_id, ctx.company_id()});
    if (r.empty()) throw ApiError::validation("code", "Il codice scelto non esiste più: ricaricare l'elenco.");
    std::string text = r.first().text(0), used = r.first().text(1);
    // The record's own current code does not count as taken.
    if (code_id != current && !used.empty())
      throw ApiError::validation(
          "code", "Il codice " + text + " è già assegnato a " + (used == "asset" ? "un asset." : "una risorsa."));
    check_prefix(text);
    return code_id;
  };

  auto it = body.find("code");
  if (it == body.end() || it->value().is_null()) {
    // On create there is no current code, so a choice is required.
    if (!current) throw ApiError::validation("code", "Scegliere un codice libero o crearne uno nuovo.");
    return existing(*current);  // the type may have changed: the code must still fit it
  }
  if (!it->value().is_object())
    throw ApiError::validation("code",
                               "Il codice si indica con \"id\" (esistente) o \"code_id\" e \"description\" (nuovo).");
  const auto& choice = it->value().as_object();
  if (const auto* id = choice.if_contains("id"); id && !id->is_null()) {
    if (!id->is_int64()) throw ApiError::validation("code", "L'id del codice deve essere un numero intero.");
    return existing(id->as_int64());
  }
  const auto* text = choice.if_contains("code_id");
  if (!text || !text->is_string() || upper_trimmed(text->as_string()).empty())
    throw ApiError::validation("code", "Indicare il nuovo codice.");
  std::string code = upper_trimmed(text->as_string());
  check_prefix(code);
  std::string description;
  if (const auto* d = choice.if_contains("description"); d && d->is_string()) description = std::string(d->as_string());
  // A description that is missing or made only of spaces and tabs takes the caller's fallback.
  if (description.find_first_not_of(" \t") == std::string::npos) description = fallback_description;
  // The new code is stored with the rule's asset_type, so the registry records which type it was
  // created for.
  auto rec = resource::create_record(
      ctx, codes, json::object{{"code_id", code}, {"description", description}, {"asset_type", rule.asset_type}});
  return rec.at("id").as_int64();
}

void register_code_routes(Router& router) { router.add("GET", "/asset/codes/next", Access::signed_in(), next_code); }

}  // namespace keldra::asset
