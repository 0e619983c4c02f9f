// Predefined profiles: each is a set of rules over the catalogue (a module, optionally one entity,
// and the actions), so that a module added later is covered without editing the profiles.
#include <algorithm>
#include <set>

#include "core/api_error.hpp"
#include "modules/users/users.hpp"

namespace keldra::users {
namespace {

struct Rule {
  const char* app;     // "warehouse"; "*" for every module but the user administration
  const char* model;   // "" for every entity of the module
  bool read_only;
};

struct ProfileRules {
  Profile profile;
  std::vector<Rule> rules;
};

const std::vector<ProfileRules>& all() {
  static const std::vector<ProfileRules> list = {
      {{"lettura", "Sola lettura", "vede tutti i moduli senza modificare nulla"}, {{"*", "", true}}},
      {{"manutenzione", "Manutenzione", "ordini di lavoro, asset e risorse; magazzino e documenti in lettura"},
       {{"workorder", "", false}, {"asset", "", false}, {"warehouse", "", true}, {"documenti", "", true},
        {"pdf", "", false}, {"printing", "job", false}}},
      {{"magazzino", "Magazzino", "articoli, ubicazioni, giacenze e movimenti; asset e risorse in lettura"},
       {{"warehouse", "", false}, {"asset", "", true}, {"printing", "job", false}, {"pdf", "", false}}},
      {{"vendite", "Vendite", "vendite; risorse, articoli e documenti in lettura"},
       {{"sales", "", false}, {"asset", "", true}, {"warehouse", "", true}, {"documenti", "", true},
        {"pdf", "", false}, {"printing", "job", false}}},
      {{"amministrazione", "Amministrazione", "utenti e permessi, dati dell'azienda, registro delle modifiche"},
       {{"users", "user", false}, {"users", "permission", false}, {"users", "company", false},
        {"audit", "", false}}},
  };
  return list;
}

bool matches(const Rule& r, const PermissionInfo& e) {
  if (std::string_view(r.app) == "*") {
    if (e.app == "users" || e.app == "audit") return false;
  } else if (e.app != r.app) {
    return false;
  }
  if (*r.model && e.model != r.model) return false;
  return !r.read_only || e.action == "read";
}

}  // namespace

const std::vector<Profile>& profiles() {
  static const std::vector<Profile> list = [] {
    std::vector<Profile> out;
    for (const auto& p : all()) out.push_back(p.profile);
    return out;
  }();
  return list;
}

std::vector<std::string> profile_codes(const std::string& key, const PermissionCatalogue& catalogue) {
  auto it = std::find_if(all().begin(), all().end(), [&](const ProfileRules& p) { return p.profile.key == key; });
  if (it == all().end()) throw ApiError::validation("preset", "Profilo sconosciuto: " + key + ".");
  std::set<std::string> codes;
  for (const auto& e : catalogue.entries())
    if (std::any_of(it->rules.begin(), it->rules.end(), [&](const Rule& r) { return matches(r, e); }))
      codes.insert(e.code);
  return {codes.begin(), codes.end()};
}

}  // namespace keldra::users
