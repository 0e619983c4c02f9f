// Demo users created through the administration itself: each with a profile, one of them linked
// to the demo person he is. Their passwords are random and shown to nobody: an administrator sets
// one from the user screen before they are used.
#include <boost/json.hpp>

#include "core/crypto.hpp"
#include "core/services.hpp"
#include "modules/demo/demo.hpp"
#include "modules/users/users.hpp"

namespace keldra::users {

void seed_demo(DemoSeed& seed) {
  namespace json = boost::json;
  std::optional<std::int64_t> person;
  {
    auto conn = seed.services().database->acquire();
    auto r = conn->query(
        "SELECT r.id FROM asset_resource r JOIN asset_resource_type t ON t.id = r.type_id "
        "WHERE t.type_id = 'RTYPE001' AND r.name = 'Andrea' AND r.lastname = 'Conte' LIMIT 1");
    if (!r.empty()) person = r.first().integer(0);
  }
  struct DemoUser {
    const char* username;
    const char* first_name;
    const char* last_name;
    const char* department;
    const char* job_title;
    const char* preset;
    bool linked;
  };
  const DemoUser users[] = {
      {"a.conte", "Andrea", "Conte", "Manutenzione", "Tecnico manutentore", "manutenzione", true},
      {"s.colombo", "Sara", "Colombo", "Commerciale", "Addetta vendite", "vendite", false},
      {"p.greco", "Paolo", "Greco", "Direzione", "Controllo di gestione", "lettura", false},
      {"f.riva", "Francesca", "Riva", "Logistica", "Addetta al magazzino", "magazzino", false},
      {"e.marini", "Elena", "Marini", "Acquisti", "Buyer", "acquisti", false},
  };
  for (const auto& u : users) {
    json::object body{{"username", u.username},      {"password", crypto::random_password(16)},
                      {"first_name", u.first_name},  {"last_name", u.last_name},
                      {"department", u.department},  {"job_title", u.job_title},
                      {"email", std::string(u.username) + "@esempio.it"}, {"preset", u.preset}};
    if (u.linked && person) body["resource_id"] = *person;
    seed.call("POST", "/kuvo/users", body);
  }
}

}  // namespace keldra::users
