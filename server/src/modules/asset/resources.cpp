// Resources (people, sites, customers, suppliers…) and their types. Four types belong to the
// system: other modules find technicians, customers and suppliers by their identifiers.
#include <boost/json/value.hpp>
#include <mutex>
#include <set>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "modules/asset/registry.hpp"
#include "request/body.hpp"
#include "request/context.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

// Describes one of the resource types that ensure_system_resource_types stores for every company.
struct SystemType {
  const char* type_id;
  const char* description;
  const char* prefix;
};
// These identifiers are stored with is_system set, which makes them refuse updates and deletion.
// Each prefix gives the letters of the codes for resources of that type.
constexpr SystemType kSystemTypes[] = {
    {"RTYPE001", "Persona", "PE"},
    {"RTYPE002", "Sede", "SI"},
    {"RTYPE003", "Azienda", "CO"},
    {"RTYPE004", "Fornitore", "SU"},
};

// Only checks whether the type exists. The comparison ignores case, so a type stored under a
// different case still counts as present.
constexpr const char* kSystemTypeStored =
    "SELECT 1 FROM asset_resource_type WHERE company_id = ? AND LOWER(type_id) = LOWER(?)";
// Selects the type's identifier (column 0), description (column 1) and prefix (column 2) by
// numeric id, within the caller's company only.
constexpr const char* kSelectType =
    "SELECT type_id, description, prefix FROM asset_resource_type WHERE id = ? AND company_id = ?";
// Returns the identifier of the type that already holds a prefix. Validation uses it in its
// message, and free_prefix uses it to skip taken prefixes.
constexpr const char* kPrefixTaken =
    "SELECT type_id FROM asset_resource_type WHERE company_id = ? AND LOWER(prefix) = LOWER(?)";

const char* const kSystemLocked = "I tipi di risorsa di sistema non si modificano né si eliminano.";

// Strips spaces, tabs and line breaks at both ends. A string made only of these gives an empty
// string.
std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Uppercases byte by byte with std::toupper, so only the letters that function changes are
// affected.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

using body::text_of;

// True only for a non-empty string made of ASCII capitals A–Z.
bool capitals(std::string_view s) {
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return !s.empty();
}

// A two-letter prefix for a new type: from its description, then its identifier, avoiding the
// prefixes already taken by asset types and other resource types.
std::string free_prefix(RequestContext& ctx, const std::string& description, const std::string& type_id) {
  // Collects the A–Z letters of the description followed by the identifier, uppercased. Digits and
  // any other bytes are dropped.
  std::string letters;
  for (char c : upper(description + type_id))
    if (c >= 'A' && c <= 'Z') letters += c;
  // The first letter is kept, and the second letter walks forward through the rest. Example:
  // "Cantiere" + "RTYPE005" gives the letters "CANTIERERTYPE", so the candidates are CA, CN, CT,
  // CI and so on. With fewer than two letters the loop never runs and the error below is thrown.
  for (std::size_t j = 1; j < letters.size(); ++j) {
    std::string p{letters[0], letters[j]};
    // A candidate must be free among the asset type prefixes and among this company's resource
    // types, because both kinds of prefix start codes.
    if (!asset_type_by_prefix(p) && ctx.db().query(kPrefixTaken, {ctx.company_id(), p}).empty()) return p;
  }
  throw ApiError::validation("prefix", "Indicare un prefisso di due lettere per i codici del tipo.");
}

// Runs on both create and update; before is null on create.
void validate_resource_type(RequestContext& ctx, json::object& values, const json::object* before,
                            const json::object&) {
  // A stored system type refuses every update, whatever the body contains.
  if (before && before->at("is_system").as_bool()) throw ApiError::conflict(kSystemLocked);
  // The identifier is uppercased first and then checked, so lowercase input passes and is stored
  // in capitals.
  if (auto it = values.find("type_id"); it != values.end() && it->value().is_string()) {
    std::string id = upper(std::string(it->value().as_string()));
    for (char c : id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
        throw ApiError::validation("type_id", "L'identificativo può avere solo lettere, cifre e _ (es. RTYPE005).");
    it->value() = id;
  }
  // The prefix is create-only, so updates stop here and the prefix of an existing type never
  // changes.
  if (before) return;
  std::string prefix = upper(text_of(values["prefix"]));
  if (prefix.empty()) {
    // Without a prefix in the body, one is derived by free_prefix, which throws when no free pair
    // exists.
    prefix = free_prefix(ctx, text_of(values["description"]), text_of(values["type_id"]));
  } else {
    if (prefix.size() != 2 || !capitals(prefix))
      throw ApiError::validation("prefix", "Il prefisso dei codici è di due lettere (es. CN).");
    // A prefix already used by an asset type is refused, with the asset type's label named in the
    // message.
    if (const AssetType* t = asset_type_by_prefix(prefix))
      throw ApiError::validation(
          "prefix", "Il prefisso " + prefix + " è dei codici del tipo di asset " + std::string(t->label) + ".");
    auto taken = ctx.db().query(kPrefixTaken, {ctx.company_id(), prefix});
    if (!taken.empty())
      throw ApiError::validation("prefix", "Il prefisso " + prefix + " è già del tipo " + taken.first().text(0) + ".");
  }
  // The prefix is stored uppercase, whether it was given or derived.
  values["prefix"] = prefix;
}

// Removes plain spaces only; other whitespace stays.
std::string without_blanks(std::string s) {
  std::erase_if(s, [](char c) { return c == ' '; });
  return s;
}

// The one-line address lists show: "Via Roma 12, 35129 Padova (PD)", the country only when foreign.
std::string composed_address(const std::function<std::string(const char*)>& get) {
  // Trimming the joined parts means a missing part leaves no stray space.
  std::string street = trimmed(get("street") + " " + get("street_number"));
  std::string place = trimmed(get("zip_code") + " " + get("city"));
  // The province is added in brackets only when one is given.
  if (!get("province").empty()) place = trimmed(place + " (" + get("province") + ")");
  std::string country = get("country");
  std::string out;
  // Empty parts are skipped and the rest joined with ", ". The country is left out when it reads
  // IT or ITALIA in any case. Example: Via Roma, 12, 35031, Abano Terme, PD, IT gives "Via Roma
  // 12, 35031 Abano Terme (PD)".
  for (const auto& part :
       {street, place, upper(country) == "IT" || upper(country) == "ITALIA" ? std::string() : country})
    if (!part.empty()) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Holds the code collection that resolve_code_choice needs when a resource gets or changes its
// code.
class ResourceRules {
 public:
  explicit ResourceRules(const Registry& r) : codes_(r.codes) {}

  void validate(RequestContext& ctx, json::object& values, const json::object* before, const json::object& body) const {
    // Returns the value being written, or else the stored value on update, or else an empty string
    // on create. The checks below therefore see the record as it will be after the change.
    auto get = [&](const char* name) -> std::string {
      auto it = values.find(name);
      if (it != values.end()) return text_of(it->value());
      return before ? text_of(before->at(name)) : std::string();
    };
    // Rewrites a field only when the body sends it as a string. Fields that are not sent keep
    // their stored form.
    auto normalise = [&](const char* name, bool blanks_out) {
      if (auto it = values.find(name); it != values.end() && it->value().is_string()) {
        std::string v = upper(std::string(it->value().as_string()));
        it->value() = blanks_out ? without_blanks(v) : v;
      }
    };
    // Fiscal code, IBAN and SDI code are uppercased and stripped of spaces; the province is
    // uppercased only.
    normalise("cf_piva", true);
    normalise("iban", true);
    normalise("codice_destinatario", true);
    normalise("province", false);
    // Checks the merged values, so an update that leaves these fields alone still checks their
    // stored values.
    check_fiscal_identifiers(get("cf_piva"), get("iban"), get("codice_destinatario"));

    auto type_value = values.contains("type_id") ? values.at("type_id")
                      : before                   ? before->at("type_id")
                                                 : json::value();
    // The type must be a numeric id. A type identifier sent as text, such as "RTYPE003", is
    // refused here.
    if (!type_value.is_int64()) throw ApiError::validation("type_id", "Il campo \"Tipo\" è obbligatorio.");
    auto type = ctx.db().query(kSelectType, {type_value.as_int64(), ctx.company_id()});
    if (type.empty()) throw ApiError::validation("type_id", "Tipo di risorsa inesistente.");
    bool type_changed = !before || type_value != before->at("type_id");
    // The code is resolved on create, when the body sends a code, or when the type changes. This
    // keeps the code's prefix in step with the resource's type.
    if (!before || body.contains("code") || type_changed) {
      // The rule is built from the type row: its prefix (column 2) in both of the first two
      // places, and a text naming the type by its description (column 1).
      CodeRule rule{type.first().text(2), type.first().text(2), nullptr, "del tipo " + type.first().text(1)};
      // On update the current code id is passed along. Name and surname, trimmed, serve as the
      // description of a new code.
      values["code_id"] =
          resolve_code_choice(ctx, *codes_, body, rule,
                              before ? std::optional<std::int64_t>(before->at("code_id").as_int64()) : std::nullopt,
                              trimmed(get("name") + " " + get("lastname")));
    }

    // The address is recomposed on create, or when any of its parts is sent. Parts that are not
    // sent are filled in from the stored record through get.
    bool moved = !before;
    for (const char* f : {"street", "street_number", "zip_code", "city", "province", "country"})
      moved = moved || values.contains(f);
    if (moved) values["address"] = composed_address(get);
  }

 private:
  std::shared_ptr<const Collection> codes_;
};

}  // namespace

namespace {
// Declared once at start-up; system types are created through it like any other type.
const Collection* g_resource_types = nullptr;
}  // namespace

void ensure_system_resource_types(RequestContext& ctx) {
  // Companies seen by this process whose system types are known to be stored.
  static std::mutex mutex;
  // Holds the companies, per process, whose system types are known to be committed.
  static std::set<std::int64_t> ready;
  // Creating a type runs this same preparation: the outer call is already at work.
  thread_local bool ensuring = false;
  std::int64_t company = ctx.company_id();
  {
    std::lock_guard lock(mutex);
    // Returns at once when the company is already done, when this thread is already inside the
    // preparation, or before the resource type collection has been built.
    if (ready.contains(company) || ensuring || !g_resource_types) return;
  }
  // Inside someone else's transaction (a dry run) the rows may still be rolled back.
  bool settles = !ctx.db().in_transaction();
  // Creating a type runs this function again as the collection's prepare hook; the flag makes that
  // inner call return at once.
  ensuring = true;
  // The flag is reset on every exit path, including exceptions, so a failed attempt does not block
  // later ones on this thread.
  try {
    ctx.write([&] {
      // Two first requests of a company meet here: the second finds the first one's rows.
      ctx.db().lock_sequence("system-resource-types/" + std::to_string(company));
      // Each type is checked on its own, so a company missing only some of them gets only those.
      for (const auto& t : kSystemTypes) {
        if (!ctx.db().query(kSystemTypeStored, {company, std::string(t.type_id)}).empty()) continue;
        // is_system is passed in its own object, separate from the body; the field is read-only in
        // the collection.
        resource::create_record(ctx, *g_resource_types,
                                json::object{{"type_id", t.type_id}, {"description", t.description}, {"prefix", t.prefix}},
                                json::object{{"is_system", true}});
      }
    });
  } catch (...) {
    ensuring = false;
    throw;
  }
  ensuring = false;
  // The company is cached only when its rows were written outside an enclosing transaction.
  // Otherwise a rollback would leave the cache wrong, so the next request checks again.
  if (settles) {
    std::lock_guard lock(mutex);
    ready.insert(company);
  }
}

// Besides building the collection, this publishes it through g_resource_types. Until it has run,
// ensure_system_resource_types does nothing.
std::shared_ptr<Collection> resource_type_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/asset/resource-types";
  c->table = "asset_resource_type";
  c->permission = "asset.resource";
  c->app = "asset";
  c->model = "ResourceType";
  c->label_field = "type_id";
  c->fields = {
      Field::text("type_id", "Identificativo").mark_required().mark_searchable().mark_unique().mark_sortable().with_max_length(20),
      Field::text("description", "Descrizione").mark_required().mark_searchable().with_max_length(200),
      Field::text("prefix", "Prefisso").mark_create_only().with_max_length(2),
      Field::boolean("is_system", "Sistema").mark_read_only(),
  };
  c->default_sort = {"type_id"};
  c->picker_fields = {"type_id", "description", "prefix", "is_system"};
  // Every request on resource types first makes sure the company's system types exist.
  c->prepare = ensure_system_resource_types;
  c->validate = validate_resource_type;
  // A raw pointer to the object owned by the returned shared pointer; it stays valid only while
  // that owner keeps the collection.
  g_resource_types = c.get();
  // The delete check mirrors the update check in validate_resource_type, so system types can be
  // neither changed nor deleted.
  c->before_delete = [](RequestContext&, const json::object& record) {
    if (record.at("is_system").as_bool()) throw ApiError::conflict(kSystemLocked);
  };
  return c;
}

std::shared_ptr<Collection> resource_collection(const Registry& registry) {
  auto c = std::make_shared<Collection>();
  c->path = "/asset/resources";
  c->table = "asset_resource";
  c->permission = "asset.resource";
  c->app = "asset";
  c->model = "Resource";
  // Records are labelled by the text of their code, which is computed from asset_code.
  c->label_field = "code_text";
  auto text = [](const char* name, const char* label, std::size_t max) {
    return Field::text(name, label).with_max_length(max);
  };
  // code_id is read-only to clients; only ResourceRules::validate sets it, through
  // resolve_code_choice.
  c->fields = {
      Field::integer("code_id", "Codice").mark_read_only().references("asset_code", "Il codice è assegnato a una risorsa."),
      Field::computed_from("code_text", "Codice", FieldType::kText,
                           "SELECT k.code_id FROM asset_code k WHERE k.id = asset_resource.code_id")
          .mark_searchable(),
      Field::integer("type_id", "Tipo").mark_required().references("asset_resource_type",
                                                                  "Il tipo è usato da risorse registrate ({n})."),
      Field::computed_from("type_text", "Tipo", FieldType::kText,
                           "SELECT t.type_id FROM asset_resource_type t WHERE t.id = asset_resource.type_id"),
      Field::computed_from("type_description", "Descrizione del tipo", FieldType::kText,
                           "SELECT t.description FROM asset_resource_type t WHERE t.id = asset_resource.type_id"),
      text("name", "Nome / ragione sociale", 200).mark_required().mark_searchable().mark_sortable(),
      text("lastname", "Cognome", 200).mark_searchable().mark_sortable(),
      text("address", "Indirizzo", 500).mark_read_only(),
      text("street", "Via", 200),
      text("street_number", "Civico", 20),
      text("zip_code", "CAP", 20),
      text("city", "Città", 100),
      text("province", "Provincia", 10),
      text("region", "Regione", 100),
      text("country", "Paese", 100),
      text("cf_piva", "CF / P.IVA", 32).mark_searchable(),
      text("iban", "IBAN", 40),
      text("email", "Email", 200),
      text("pec", "PEC", 200),
      text("phone", "Telefono", 50),
      text("mobile", "Cellulare", 50),
      text("codice_destinatario", "Codice destinatario SDI", 7),
  };
  c->default_sort = {"name", "lastname"};
  // Other modules pick technicians, customers and suppliers.
  // Fiscal codes, addresses, phones, e-mails and bank details only with asset.resource.read.
  c->picker_fields = {"code_id", "code_text", "type_id", "type_text", "type_description", "name", "lastname"};
  // Lists filter by the type's identifier (RTYPE003); bodies carry its numeric id.
  c->filters = {{"type_id",
                 "type_id IN (SELECT t.id FROM asset_resource_type t WHERE t.company_id = asset_resource.company_id "
                 "AND t.type_id IN ({values}))"}};
  c->prepare = ensure_system_resource_types;
  // The rules object is shared with the lambda, so it lives as long as the collection's validate
  // hook.
  auto rules = std::make_shared<ResourceRules>(registry);
  c->validate = [rules](RequestContext& ctx, json::object& values, const json::object* before,
                        const json::object& body) { rules->validate(ctx, values, before, body); };
  return c;
}

}  // namespace keldra::asset
