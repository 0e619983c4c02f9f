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
  const char* action = "";  // "" for every action the other members allow
};

struct ProfileRules {
  Profile profile;
  std::vector<Rule> rules;
};

// What every profile holds whatever the job: clocking in and out, and a calendar of one's own
// appointments (a private calendar is its owner's alone).
const std::vector<Rule>& personal() {
  static const std::vector<Rule> rules = {
      {"timesheet", "punch", false, "create"},
      {"timesheet", "punch", false, "read"},
      {"calendar", "event", false},
      {"calendar", "calendar", false, "create"},
  };
  return rules;
}

const std::vector<ProfileRules>& all() {
  static const std::vector<ProfileRules> list = {
      {{"lettura", "Sola lettura", "vede tutti i moduli senza modificare nulla; timbra e tiene la propria agenda"},
       {{"*", "", true}}},
      {{"manutenzione", "Manutenzione", "ordini di lavoro, asset e risorse; magazzino e documenti in lettura"},
       {{"workorder", "", false},
        {"asset", "", false},
        {"warehouse", "", true},
        {"documenti", "", true},
        {"pdf", "", false},
        {"printing", "job", false}}},
      {{"magazzino", "Magazzino",
        "articoli, ubicazioni, giacenze e movimenti; richieste di acquisto; asset, risorse e documenti in lettura"},
       {{"warehouse", "", false},
        {"asset", "", true},
        {"documenti", "", true},
        {"printing", "job", false},
        {"pdf", "", false},
        {"purchasing", "request", false, "read"},
        {"purchasing", "request", false, "create"}}},
      {{"acquisti", "Acquisti",
        "richieste, offerte e ordini di acquisto, fornitori; articoli, risorse e documenti in lettura"},
       {{"purchasing", "", false},
        {"asset", "", true},
        {"warehouse", "", true},
        {"documenti", "", true},
        {"pdf", "", false},
        {"printing", "job", false}}},
      {{"vendite", "Vendite", "vendite; risorse, articoli e documenti in lettura"},
       {{"sales", "", false},
        {"asset", "", true},
        {"warehouse", "", true},
        {"documenti", "", true},
        {"pdf", "", false},
        {"printing", "job", false}}},
      {{"amministrazione", "Amministrazione", "utenti e permessi, dati dell'azienda, registro delle modifiche"},
       {{"users", "user", false}, {"users", "permission", false}, {"users", "company", false}, {"audit", "", false}}},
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
  if (*r.action && e.action != r.action) return false;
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
  auto granted = [&](const std::vector<Rule>& rules, const PermissionInfo& e) {
    return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return matches(r, e); });
  };
  for (const auto& e : catalogue.entries())
    if (granted(it->rules, e) || granted(personal(), e)) codes.insert(e.code);
  return {codes.begin(), codes.end()};
}

}  // namespace keldra::users
