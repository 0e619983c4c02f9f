// Resources and resource types: the locked system types, filtering by type identifier, the code
// that follows the type, the composed address and the fiscal identifiers.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Fixture for the resource tests. Its static fields hold a clerk token and a map from each
// resource type's text identifier to its numeric id, both filled by prepare.
class AssetResources : public SharedServer<AssetResources> {
 public:
  // Creates the clerk with resource and code rights, but without code delete. It then lists every
  // resource type once so that tests can name types by text; the first test expects exactly four
  // before it adds its own.
  static void prepare() {
    clerk = server->user_with("registry-clerk",
                              {"asset.resource.read", "asset.resource.create", "asset.resource.update",
                               "asset.resource.delete", "asset.code.read", "asset.code.create", "asset.code.update"});
    auto types = server->get("/asset/resource-types", clerk).json();
    // The key is the text identifier, for example RTYPE003. The value is the numeric id, which is
    // what request bodies must carry.
    for (const auto& t : types.as_array()) type_ids[std::string(t.at("type_id").as_string())] = t.at("id").as_int64();
  }

 protected:
  // Posts a resource as the clerk. The type is named by text and swapped for its numeric id.
  // std::map::at throws for an unknown text. `code` is either a new code built by new_code or an
  // {"id": n} reference to an existing code.
  static Reply add(const std::string& type, const json::value& code, json::object fields) {
    fields["type_id"] = type_ids.at(type);
    fields["code"] = code;
    return server->post("/asset/resources", fields, clerk);
  }
  // Builds a code with a blank description. A later test shows that the server then stores the
  // resource's name as the code's description.
  static json::object new_code(const std::string& code) { return {{"code_id", code}, {"description", ""}}; }
  static inline std::string clerk;
  static inline std::map<std::string, std::int64_t> type_ids;
};

TEST_F(AssetResources, SystemTypesAreLockedAndNewTypesGetAFreePrefix) {
  // Only system types exist at this point, because this test adds RTYPE005 further down.
  ASSERT_EQ(type_ids.size(), 4u);
  auto system = server->get("/asset/resource-types/" + std::to_string(type_ids["RTYPE003"]), clerk).json();
  EXPECT_TRUE(system.at("is_system").as_bool());
  EXPECT_EQ(system.at("prefix"), "CO");
  std::string path = "/asset/resource-types/" + std::to_string(type_ids["RTYPE003"]);
  // The edit carries a valid version, so the 409 comes from the system-type rule and not from a
  // version clash. The later get confirms that the description stayed "Azienda".
  auto edit = server->put(path, {{"description", "Clienti"}, {"version", 1}}, clerk);
  EXPECT_EQ(edit.status, 409);
  EXPECT_EQ(edit.json().at("message"), "I tipi di risorsa di sistema non si modificano né si eliminano.");
  EXPECT_EQ(server->del(path, clerk).status, 409);
  EXPECT_EQ(server->get(path, clerk).json().at("description"), "Azienda");

  // The body carries only the identifier and the description; the prefix is found from them.
  auto consultant = server->post("/asset/resource-types",
                                 {{"type_id", "rtype005"}, {"description", "Consulente"}, {"is_system", true}}, clerk);
  // The body sends "rtype005" in lower case and is_system true. The reply shows the identifier
  // upper-cased and is_system ignored.
  ASSERT_EQ(consultant.status, 201) << consultant.body;
  EXPECT_EQ(consultant.json().at("type_id"), "RTYPE005");
  EXPECT_EQ(consultant.json().at("prefix"), "CN");  // CO is taken by Company
  EXPECT_FALSE(consultant.json().at("is_system").as_bool());
  // An explicit prefix in the body is refused with 400 for each of these values.
  for (const char* taken : {"EQ", "PE", "X1"})
    EXPECT_EQ(server
                  ->post("/asset/resource-types",
                         {{"type_id", "RTYPE006"}, {"description", "Altro"}, {"prefix", taken}}, clerk)
                  .status,
              400)
        << taken;

  std::string custom = "/asset/resource-types/" + std::to_string(consultant.json().at("id").as_int64());
  // Creates one resource of the new type with the code CN#0001, which matches the type's prefix.
  // That resource is the "(1)" in the refusal message below.
  ASSERT_EQ(
      server
          ->post("/asset/resources",
                 {{"type_id", consultant.json().at("id")}, {"name", "Studio Rigon"}, {"code", new_code("CN#0001")}},
                 clerk)
          .status,
      201);
  auto held = server->del(custom, clerk);
  EXPECT_EQ(held.status, 409);
  EXPECT_EQ(held.json().at("message"), "Il tipo è usato da risorse registrate (1).");
  // /asset/types lists each resource type as an [identifier, description, prefix] triple, and the
  // type added last comes last.
  auto types = server->get("/asset/types", clerk).json().at("resource_types").as_array();
  EXPECT_EQ(types.back(), (json::array{"RTYPE005", "Consulente", "CN"}));
}

TEST_F(AssetResources, ListsFilterByTypeIdentifierWhileBodiesCarryTheNumericId) {
  // Composes the full address. Example: "Via Roma" + "12" + "35129" + "Padova" + "pd" becomes "Via
  // Roma 12, 35129 Padova (PD)", with the province upper-cased inside brackets.
  auto tech = add("RTYPE001", new_code("PE#0101"),
                  {{"name", "Andrea"},
                   {"lastname", "Conte"},
                   {"street", "Via Roma"},
                   {"street_number", "12"},
                   {"zip_code", "35129"},
                   {"city", "Padova"},
                   {"province", "pd"},
                   {"country", "IT"}});
  ASSERT_EQ(tech.status, 201) << tech.body;
  EXPECT_EQ(tech.json().at("address"), "Via Roma 12, 35129 Padova (PD)");
  EXPECT_EQ(tech.json().at("type_text"), "RTYPE001");
  EXPECT_EQ(tech.json().at("type_description"), "Persona");
  EXPECT_EQ(tech.json().at("code_text"), "PE#0101");
  // This customer has no street, so the address is only "Lugano, CH". The fiscal identifier "IT
  // 02774190280" is stored without the space.
  auto customer = add(
      "RTYPE003", new_code("CO#0101"),
      {{"name", "Cantina Colli Euganei S.r.l."}, {"city", "Lugano"}, {"country", "CH"}, {"cf_piva", "IT 02774190280"}});
  ASSERT_EQ(customer.status, 201) << customer.body;
  EXPECT_EQ(customer.json().at("address"), "Lugano, CH");
  EXPECT_EQ(customer.json().at("cf_piva"), "IT02774190280");

  // This user has no permissions at all, yet it can still list resources, only in their reduced
  // picker form.
  std::string anyone = server->user_with("picker", {});
  // Returns the names from a listing, in the order the server returns them.
  auto names = [&](const std::string& query) {
    std::vector<std::string> out;
    auto list = server->get("/asset/resources" + query, anyone).json();
    for (const auto& r : list.as_array()) out.emplace_back(r.at("name").as_string());
    return out;
  };
  EXPECT_EQ(names("?type_id=RTYPE001"), (std::vector<std::string>{"Andrea"}));
  // %23 is the URL-encoded '#'. The lower-case query co#0101 finds the code CO#0101, so the code
  // search ignores case.
  EXPECT_EQ(names("?q=co%230101"), (std::vector<std::string>{"Cantina Colli Euganei S.r.l."}));  // by code
  // type_id takes a comma-separated list, and both types are matched.
  EXPECT_EQ(names("?type_id=RTYPE001,RTYPE003").size(), 2u);
  // A picker shows who is who, not how to reach or pay them: no fiscal code, contacts or bank
  // details, not even through a search, and no record read whole.
  EXPECT_TRUE(names("?type_id=RTYPE003&q=02774190280").empty());
  // Lists the customers as the picker. This succeeds although the picker is refused the full
  // record further down.
  auto picked = server->get("/asset/resources?type_id=RTYPE003", anyone).json().as_array();
  ASSERT_FALSE(picked.empty());
  for (const char* hidden : {"cf_piva", "phone", "mobile", "email", "pec", "iban", "address", "street"})
    EXPECT_FALSE(picked[0].as_object().contains(hidden)) << hidden;
  EXPECT_EQ(picked[0].at("code_text"), "CO#0101");
  EXPECT_EQ(server->get("/asset/resources/" + std::to_string(picked[0].at("id").as_int64()), anyone).status, 403);
  auto full = server->get("/asset/resources?type_id=RTYPE003&q=02774190280", clerk).json().as_array();
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].at("cf_piva"), "IT02774190280");

  // version 1 is the resource's first state. Only the street is sent, and the address is rebuilt
  // from the stored number, postcode, city and province.
  std::string path = "/asset/resources/" + std::to_string(tech.json().at("id").as_int64());
  auto moved = server->put(path, {{"street", "Via Po"}, {"version", 1}}, clerk);
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json().at("address"), "Via Po 12, 35129 Padova (PD)");
  // A body without type_id is refused.
  EXPECT_EQ(server->post("/asset/resources", {{"name", "Senza tipo"}, {"code", new_code("PE#0199")}}, clerk).status,
            400);
  EXPECT_EQ(
      server->post("/asset/resources", {{"type_id", "RTYPE001"}, {"name", "x"}, {"code", new_code("PE#0198")}}, clerk)
          .status,
      400);  // the body takes the numeric id
}

TEST_F(AssetResources, TheCodeFollowsTheTypeAndARenameShowsEverywhere) {
  // Creates a free supplier code first, so that resources can refer to it by id.
  ASSERT_EQ(server->post("/asset/codes", {{"code_id", "SU#0007"}, {"description", "Riservato"}}, clerk).status, 201);
  // available=true lists only codes that no resource holds yet.
  auto free = server->get("/asset/codes?available=true&q=SU%230007", clerk).json().as_array();
  ASSERT_EQ(free.size(), 1u);
  std::int64_t code = free[0].at("id").as_int64();

  // The code is passed by id. An SU# code does not fit a Company type, whose prefix is CO#.
  EXPECT_EQ(add("RTYPE003", {{"id", code}}, {{"name", "Fornitore sbagliato"}}).status, 400);  // SU# is for suppliers
  EXPECT_EQ(add("RTYPE004", new_code("CO#0300"), {{"name", "Prefisso sbagliato"}}).status, 400);
  auto supplier = add("RTYPE004", {{"id", code}}, {{"name", "Bulloneria Veneta S.p.A."}});
  ASSERT_EQ(supplier.status, 201) << supplier.body;
  // Reusing a code that is already assigned is refused, and the message names the code.
  auto again = add("RTYPE004", {{"id", code}}, {{"name", "Secondo"}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json().at("message"), "Il codice SU#0007 è già assegnato a una risorsa.");

  std::string path = "/asset/resources/" + std::to_string(supplier.json().at("id").as_int64());
  // Changing the type alone is refused, because the kept code no longer has the new type's prefix.
  auto retyped = server->put(path, {{"type_id", type_ids["RTYPE003"]}, {"version", 1}}, clerk);
  EXPECT_EQ(retyped.status, 400);
  EXPECT_EQ(retyped.json().at("message"), "Il codice SU#0007 non ha il prefisso CO# del tipo Azienda.");
  // Sends the type and a fitting new code together. The version is still 1 because the refused put
  // changed nothing.
  auto with_code =
      server->put(path, {{"type_id", type_ids["RTYPE003"]}, {"code", new_code("CO#0301")}, {"version", 1}}, clerk);
  ASSERT_EQ(with_code.status, 200) << with_code.body;
  EXPECT_EQ(with_code.json().at("code_text"), "CO#0301");
  EXPECT_EQ(with_code.json().at("type_text"), "RTYPE003");

  // Looks up the code created with the retype, to check what the server wrote on it.
  auto new_code_row = server->get("/asset/codes?q=CO%230301", clerk).json().as_array();
  ASSERT_EQ(new_code_row.size(), 1u);
  EXPECT_EQ(new_code_row[0].at("description"),
            "Bulloneria Veneta S.p.A.");  // the name stands in for a blank description
  EXPECT_EQ(new_code_row[0].at("used_by"), "resource");
  // The rename changes only the suffix: CO#0301 becomes CO#0302. The resource's code_text follows
  // because it points at the code row, not at a copy of its text.
  auto rename = server->put("/asset/codes/" + std::to_string(new_code_row[0].at("id").as_int64()),
                            {{"suffix", "0302"}, {"version", 1}}, clerk);
  ASSERT_EQ(rename.status, 200) << rename.body;
  EXPECT_EQ(server->get(path, clerk).json().at("code_text"), "CO#0302");
  // A resource with no other ties deletes with 204.
  EXPECT_EQ(server->del(path, clerk).status, 204);
}

TEST_F(AssetResources, FiscalIdentifiersAreCheckedWhenTheyHaveTheItalianShape) {
  struct Case {
    const char* field;
    const char* value;
    int status;
  };
  const Case cases[] = {
      {"cf_piva", "03456780281", 201},
      {"cf_piva", "03456780282", 400},  // check digit
      {"cf_piva", "RSSMRA80A01G224W", 201},
      {"cf_piva", "rssmra80a01g224x", 400},
      {"cf_piva", "DE123456789", 201},  // foreign VAT number: taken as it is
      {"iban", "IT27 X030 6912 3451 0000 0001 234", 201},
      {"iban", "IT28X0306912345100000001234", 400},
      {"codice_destinatario", "m5uxcr1", 201},
      {"codice_destinatario", "ABC", 400},
  };
  // Gives each case its own code, PE#7001 to PE#7009, because ++n runs before use. Duplicate codes
  // are refused, so the cases could not collide otherwise.
  int n = 0;
  for (const auto& c : cases) {
    std::string code = "PE#" + std::to_string(7000 + ++n);
    // Each case sets only its own field beside the name, so only that field can make it fail.
    auto r = add("RTYPE001", new_code(code), {{"name", "Prova"}, {c.field, c.value}});
    EXPECT_EQ(r.status, c.status) << c.field << "=" << c.value << " " << r.body;
  }
  // The spaced IBAN is the sixth case, so n = 6 and its resource holds PE#7006.
  auto stored = server->get("/asset/resources?q=PE%237006", clerk).json().as_array();
  ASSERT_EQ(stored.size(), 1u);
  // The IBAN was accepted with spaces and is stored without them.
  EXPECT_EQ(stored[0].at("iban"), "IT27X0306912345100000001234");
}

}  // namespace
}  // namespace keldra::test
