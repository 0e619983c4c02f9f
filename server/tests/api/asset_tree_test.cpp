// The asset tree: where each type may stand, paths and cost centres derived from the position,
// renames and moves that keep them consistent, deletions, the work zone and permissions.
#include <algorithm>
#include <optional>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Fixture for the asset tree tests. The tests share the editor token and the fleet cost centre;
// each test uses its own code letters so that the others' nodes do not match.
class AssetTree : public SharedServer<AssetTree> {
 public:
  // Gives the editor full asset rights, code read and update, and cost centre read, create and
  // update. It then creates CC#FLOTTA, the chosen cost centre under which vehicle and attachment
  // roots are placed.
  static void prepare() {
    editor = server->user_with(
        "plant-editor", {"asset.asset.read", "asset.asset.create", "asset.asset.update", "asset.asset.delete",
                         "asset.code.read", "asset.code.update", "asset.costcentre.read", "asset.costcentre.create",
                         "asset.costcentre.update"});
    fleet_cc = server->post("/asset/cost-centres", {{"code", "CC#FLOTTA"}, {"description", "Flotta"}}, editor)
                   .json()
                   .at("id")
                   .as_int64();
  }

 protected:
  // Always sends a new code described as "Descrizione <code>"; the tree test later compares
  // code_description with that text. An absent parent or cost centre is sent as JSON null rather
  // than left out.
  static Reply add(const std::string& type, const std::string& code, std::optional<std::int64_t> parent = {},
                   std::optional<std::int64_t> cost_centre = {}) {
    json::object body{{"type", type},
                      {"code", {{"code_id", code}, {"description", "Descrizione " + code}}},
                      {"parent_id", parent ? json::value(*parent) : json::value(nullptr)},
                      {"cost_centre_parent_id", cost_centre ? json::value(*cost_centre) : json::value(nullptr)}};
    return server->post("/asset/assets", body, editor);
  }
  // Returns the new asset's id. On failure it records the error and returns 0, so the test keeps
  // running, and any child placed under 0 then fails on its own.
  static std::int64_t added(const std::string& type, const std::string& code, std::optional<std::int64_t> parent = {},
                            std::optional<std::int64_t> cost_centre = {}) {
    auto r = add(type, code, parent, cost_centre);
    EXPECT_EQ(r.status, 201) << code << " " << r.body;
    return r.status == 201 ? r.json().at("node").at("asset").at("id").as_int64() : 0;
  }
  static json::object node(std::int64_t id) {
    auto r = server->get("/asset/assets/" + std::to_string(id), editor);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().at("node").as_object();
  }
  // The tree's nodes whose path contains `marker`, in the order the tree lists them.
  static std::vector<json::object> tree_with(const std::string& marker) {
    // Matches by substring of full_code, so a marker such as "TRE" selects every node of one
    // test's subtree and none from the others.
    std::vector<json::object> out;
    auto tree = server->get("/asset/assets", editor).json();
    for (const auto& n : tree.as_array())
      if (std::string(n.at("full_code").as_string()).find(marker) != std::string::npos) out.push_back(n.as_object());
    return out;
  }
  static json::object cost_centre(std::int64_t id) {
    return server->get("/asset/cost-centres/" + std::to_string(id), editor).json().as_object();
  }
  // Returns the id of the cost centre actually linked to the asset, whether it was derived or
  // chosen.
  static std::int64_t cost_centre_of(std::int64_t asset) {
    return node(asset).at("asset").at("cost_centre_id").as_int64();
  }
  // Returns the current version. Updates must send it, and a stale one gets 409, as the refusal
  // test shows.
  static std::int64_t version_of(std::int64_t asset) { return node(asset).at("asset").at("version").as_int64(); }
  static inline std::string editor;
  static inline std::int64_t fleet_cc = 0;
};

TEST_F(AssetTree, EachTypeStandsOnlyWhereTheTableAllows) {
  // Maps a short name to an asset id so that the case table can name parents. LOC2 is a location
  // under a location, which is used to test the top-level rule.
  std::map<std::string, std::int64_t> at;
  at["LOC"] = added("LOC", "LO#TPA001");
  at["LOC2"] = added("LOC", "LO#TPA002", at["LOC"]);
  at["PRO"] = added("PRO", "PR#T101", at["LOC"]);
  at["ARE"] = added("ARE", "AR#T101", at["PRO"]);
  at["LIN"] = added("LIN", "LI#T101", at["ARE"]);
  at["EQP"] = added("EQP", "EQ#TPA010101", at["LIN"]);
  // Vehicle and attachment roots have no parent but hang from the fleet cost centre.
  at["VEI"] = added("VEI", "VE#TPA1", {}, fleet_cc);
  at["ATT"] = added("ATT", "AT#TPA1", {}, fleet_cc);

  struct Case {
    const char* type;
    const char* code;
    const char* parent;  // "" for none
    bool cost_centre;
    int status;
  };
  // Each row is type, code, parent name, whether the fleet cost centre is passed, and the expected
  // status. Every code is new, so a refusal comes from the placement or the prefix rule only.
  const Case cases[] = {
      {"LOC", "LO#TPB001", "", false, 201},
      {"LOC", "LO#TPB002", "LOC", false, 201},
      {"LOC", "LO#TPB003", "PRO", false, 400},
      {"PRO", "PR#B101", "", false, 400},
      {"PRO", "PR#B102", "LOC", false, 201},
      {"PRO", "PR#B103", "LOC2", false, 400},  // only a top-level location
      {"PRO", "PR#B104", "ARE", false, 400},
      {"ARE", "AR#B101", "PRO", false, 201},
      {"ARE", "AR#B102", "LOC", false, 400},
      {"ARE", "AR#B103", "", false, 400},
      {"LIN", "LI#B101", "ARE", false, 201},
      {"LIN", "LI#B102", "PRO", false, 400},
      {"EQP", "EQ#TPB010101", "LIN", false, 201},
      {"EQP", "EQ#TPB010102", "EQP", false, 201},
      {"EQP", "EQ#TPB010103", "", false, 400},
      {"EQP", "EQ#TPB010104", "ARE", false, 400},
      {"VEI", "VE#TPB1", "", true, 201},
      {"VEI", "VE#TPB2", "", false, 400},  // needs its cost centre
      {"VEI", "VE#TPB3", "VEI", false, 201},
      {"VEI", "VE#TPB4", "ATT", false, 400},
      {"VEI", "VE#TPB5", "LIN", false, 400},
      {"LIN", "AR#B104", "ARE", false, 400},  // prefix of another type
      {"XYZ", "XY#B1", "", true, 400},
  };
  for (const auto& c : cases) {
    std::optional<std::int64_t> parent;
    // An empty parent name means a root. at.at throws for a name that is not in the map.
    if (*c.parent) parent = at.at(c.parent);
    auto r = add(c.type, c.code, parent, c.cost_centre ? std::optional<std::int64_t>(fleet_cc) : std::nullopt);
    EXPECT_EQ(r.status, c.status) << c.type << " " << c.code << " under " << c.parent << ": " << r.body;
    // Every refusal in the table is reported with the error kind "validation".
    if (r.status == 400) {
      EXPECT_EQ(r.error(), "validation");
    }
  }
  // A refused asset leaves no code behind.
  EXPECT_TRUE(server->get("/asset/codes?q=PR%23B101", editor).json().as_array().empty());
  // PR#B105 under LOC2 repeats the refused case PR#B103, here to read the message that names the
  // rule.
  auto message = add("PRO", "PR#B105", at["LOC2"]).json().at("message");
  EXPECT_EQ(message, "Un Processo richiede come parent una Location di primo livello.");
}

TEST_F(AssetTree, TreeListsParentsBeforeChildrenWithPathsAndCostCentres) {
  auto loc = added("LOC", "LO#TRE001");
  auto pro = added("PRO", "PR#R101", loc);
  auto are = added("ARE", "AR#S101", pro);
  // LI#R002 is created before LI#R001 but is expected after LI#R001's whole subtree, so the
  // listing order does not follow creation order.
  auto line2 = added("LIN", "LI#R002", are);
  auto line1 = added("LIN", "LI#R001", are);
  auto eqp = added("EQP", "EQ#TRE010101", line1);
  added("EQP", "EQ#TRE010102", eqp);
  auto van = added("VEI", "VE#TRE1", {}, fleet_cc);
  added("VEI", "VE#TRE2", van);
  (void)line2;

  struct Expected {
    const char* code;
    const char* full_code;
    int depth;
    int children;
    const char* level;
    const char* cost_centre;
  };
  // Rows follow the listing order. Worked path: LO#TRE001 gives FL#TRE001, and each descendant
  // appends its code after '#': .R101, .S101, .R001. A process starts its own cost centre chain
  // without the location, CC#R101. The VE#TRE2 trailer gets its parent's centre plus "-TRE2".
  const Expected expected[] = {
      {"LO#TRE001", "FL#TRE001", 0, 1, "Sito", "CC#TRE001"},
      {"PR#R101", "FL#TRE001.R101", 1, 1, "Processo", "CC#R101"},
      {"AR#S101", "FL#TRE001.R101.S101", 2, 2, "Area", "CC#R101.S101"},
      {"LI#R001", "FL#TRE001.R101.S101.R001", 3, 1, "Linea", "CC#R101.S101.R001"},
      {"EQ#TRE010101", "FL#TRE001.R101.S101.R001.TRE010101", 4, 1, "Apparecchiatura", "CC#R101.S101.R001"},
      {"EQ#TRE010102", "FL#TRE001.R101.S101.R001.TRE010101.TRE010102", 5, 0, "Sotto-apparecchiatura", "CC#R101.S101.R001"},
      {"LI#R002", "FL#TRE001.R101.S101.R002", 3, 0, "Linea", "CC#R101.S101.R002"},
      {"VE#TRE1", "VE#TRE1", 0, 1, "", "CC#FLOTTA"},
      {"VE#TRE2", "VE#TRE1.TRE2", 1, 0, "", "CC#FLOTTA-TRE2"},
  };
  auto nodes = tree_with("TRE");
  // Equal counts show that no other test's nodes matched "TRE" and that none of these nodes is
  // missing.
  ASSERT_EQ(nodes.size(), std::size(expected));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    const auto& e = expected[i];
    EXPECT_EQ(n.at("code_text"), e.code) << i;
    EXPECT_EQ(n.at("full_code"), e.full_code) << e.code;
    EXPECT_EQ(n.at("depth"), e.depth) << e.code;
    EXPECT_EQ(n.at("children_count"), e.children) << e.code;
    EXPECT_EQ(n.at("level_label"), e.level) << e.code;
    EXPECT_EQ(n.at("cost_centre_code"), e.cost_centre) << e.code;
    EXPECT_EQ(n.at("code_description"), json::value(std::string("Descrizione ") + e.code));
  }
  // Only a chosen cost centre differs from the derived one.
  EXPECT_EQ(nodes[7].at("derived_cost_centre_code"), "");
  // The trailer's derived code equals its actual code. The van's derived code is empty because its
  // centre was chosen.
  EXPECT_EQ(nodes[8].at("derived_cost_centre_code"), "CC#FLOTTA-TRE2");
  EXPECT_EQ(nodes[4].at("derived_cost_centre_code"), "CC#R101.S101.R001");
  // Equipment shares its line's cost centre; locations, processes, areas and lines have their own.
  EXPECT_EQ(cost_centre_of(eqp), cost_centre_of(line1));
  // The line's own centre is flagged automatic and takes its description from the line's code.
  EXPECT_TRUE(cost_centre(cost_centre_of(line1)).at("automatic").as_bool());
  EXPECT_EQ(cost_centre(cost_centre_of(line1)).at("description"), "Descrizione LI#R001");

  // ancestors run from the root down to the direct parent; children holds only the direct
  // children.
  auto detail = server->get("/asset/assets/" + std::to_string(eqp), editor).json();
  std::vector<std::string> ancestors, children;
  for (const auto& a : detail.at("ancestors").as_array()) ancestors.emplace_back(a.at("code_text").as_string());
  for (const auto& c : detail.at("children").as_array()) children.emplace_back(c.at("code_text").as_string());
  EXPECT_EQ(ancestors, (std::vector<std::string>{"LO#TRE001", "PR#R101", "AR#S101", "LI#R001"}));
  EXPECT_EQ(children, (std::vector<std::string>{"EQ#TRE010102"}));
  EXPECT_EQ(detail.at("node").at("full_code"), "FL#TRE001.R101.S101.R001.TRE010101");
}

TEST_F(AssetTree, RenamesAndMovesKeepPathsAndCostCentresConsistent) {
  auto loc = added("LOC", "LO#REN001");
  auto pro = added("PRO", "PR#E101", loc);
  auto are = added("ARE", "AR#F101", pro);
  auto line = added("LIN", "LI#F001", are);
  auto eqp = added("EQP", "EQ#REN010101", line);
  // Keeps the centre ids so the steps below can show that renames and moves rewrite these rows in
  // place instead of creating new ones.
  std::int64_t pro_cc = cost_centre_of(pro), area_cc = cost_centre_of(are), line_cc = cost_centre_of(line);

  // Renaming the process's code in the code registry.
  auto pro_code = node(pro).at("asset").at("code_id").as_int64();
  // Only the suffix changes, so PR#E101 becomes PR#E102. version 1 works because this code has not
  // been updated before.
  auto renamed = server->put("/asset/codes/" + std::to_string(pro_code), {{"suffix", "E102"}, {"version", 1}}, editor);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  // The rename flows into every descendant path: .E101 becomes .E102 at the process's position.
  EXPECT_EQ(node(eqp).at("full_code"), "FL#REN001.E102.F101.F001.REN010101");
  EXPECT_EQ(cost_centre(pro_cc).at("code"), "CC#E102");  // renamed where it stands: same id
  EXPECT_EQ(cost_centre(area_cc).at("code"), "CC#E102.F101");
  EXPECT_EQ(cost_centre(line_cc).at("code"), "CC#E102.F101.F001");
  EXPECT_EQ(cost_centre_of(eqp), line_cc);
  // Scans up to 1000 centres to be sure no code still contains the old E101 anywhere.
  auto centres = server->get("/asset/cost-centres?limit=1000", editor).json();
  for (const auto& cc : centres.as_array())
    EXPECT_EQ(std::string(cc.at("code").as_string()).find("E101"), std::string::npos) << cc.at("code");
  // The line's centre gets exactly one UPDATE audit row, and its changes JSON stores the new code
  // under code.after.
  auto audit = server->sql(
      "SELECT changes FROM audit_log WHERE model = 'CostCentre' AND operation = 'UPDATE' AND object_id = ?", {line_cc});
  ASSERT_EQ(audit.rows.size(), 1u);
  EXPECT_EQ(json::parse(audit.first().text(0)).at("code").at("after"), "CC#E102.F101.F001");

  // Giving the area a new code through the asset form; its old code becomes free.
  auto form = server->put("/asset/assets/" + std::to_string(are),
                          {{"type", "ARE"},
                           {"parent_id", pro},
                           {"cost_centre_parent_id", nullptr},
                           {"code", {{"code_id", "AR#F102"}, {"description", "Area nuova"}}},
                           {"version", version_of(are)}},
                          editor);
  // A new code given through the asset form rewrites the area's path and the code of the centre
  // below it: CC#E102.F101.F001 becomes CC#E102.F102.F001.
  ASSERT_EQ(form.status, 200) << form.body;
  EXPECT_EQ(form.json().at("node").at("full_code"), "FL#REN001.E102.F102");
  EXPECT_EQ(cost_centre(line_cc).at("code"), "CC#E102.F102.F001");
  // The replaced AR#F101 is listed as available again.
  auto free = server->get("/asset/codes?available=true&q=AR%23F101", editor).json().as_array();
  EXPECT_EQ(free.size(), 1u);

  // Moving the line to another area.
  auto other = added("ARE", "AR#F103", pro);
  // Moves the line under the new area. Its centre keeps its id while its code becomes
  // CC#E102.F103.F001.
  auto moved = server->put("/asset/assets/" + std::to_string(line),
                           {{"type", "LIN"}, {"parent_id", other}, {"version", version_of(line)}}, editor);
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json().at("node").at("full_code"), "FL#REN001.E102.F103.F001");
  EXPECT_EQ(cost_centre(line_cc).at("code"), "CC#E102.F103.F001");
  // The equipment under the moved line reports the line's renamed centre in the tree listing.
  EXPECT_EQ(tree_with("REN010101").at(0).at("cost_centre_code"), "CC#E102.F103.F001");

  // Moving one equipment to a line with its own cost centre: it takes that one, the old stays with its line.
  auto line2 = added("LIN", "LI#F002", other);
  // After the move the equipment uses line2's centre, and line_cc keeps its code because the old
  // line still owns it.
  auto eq_moved = server->put("/asset/assets/" + std::to_string(eqp),
                              {{"type", "EQP"}, {"parent_id", line2}, {"version", version_of(eqp)}}, editor);
  ASSERT_EQ(eq_moved.status, 200) << eq_moved.body;
  EXPECT_EQ(cost_centre_of(eqp), cost_centre_of(line2));
  EXPECT_EQ(cost_centre(line_cc).at("code"), "CC#E102.F103.F001");

  // Renaming a chosen cost centre renames the ones named after it.
  auto mezzi = server->post("/asset/cost-centres", {{"code", "CC#MEZZI"}}, editor).json();
  // The van hangs from the chosen CC#MEZZI, so its trailer's centre is named CC#MEZZI-REN2.
  auto van = added("VEI", "VE#REN1", {}, mezzi.at("id").as_int64());
  auto trailer = added("VEI", "VE#REN2", van);
  auto trailer_cc = cost_centre_of(trailer);
  EXPECT_EQ(cost_centre(trailer_cc).at("code"), "CC#MEZZI-REN2");
  // Renaming the chosen centre to CC#VEICOLI renames the trailer's centre to CC#VEICOLI-REN2.
  auto cc_put = server->put("/asset/cost-centres/" + std::to_string(mezzi.at("id").as_int64()),
                            {{"code", "CC#VEICOLI"}, {"version", 1}}, editor);
  ASSERT_EQ(cc_put.status, 200) << cc_put.body;
  EXPECT_EQ(cost_centre(trailer_cc).at("code"), "CC#VEICOLI-REN2");
  EXPECT_EQ(node(trailer).at("derived_cost_centre_code"), "CC#VEICOLI-REN2");
}

TEST_F(AssetTree, UpdatesThatWouldBreakTheTreeAreRefused) {
  auto loc = added("LOC", "LO#UPD001");
  auto pro = added("PRO", "PR#U101", loc);
  auto are = added("ARE", "AR#U101", pro);
  auto other_loc = added("LOC", "LO#UPD002");
  struct Case {
    std::int64_t id;
    json::object body;
    int status;
  };
  // Each case pairs an asset with a body that would break a placement, cycle or prefix rule.
  const Case cases[] = {
      {pro, {{"type", "PRO"}, {"parent_id", are}}, 400},        // under its own area: a cycle
      {loc, {{"type", "LOC"}, {"parent_id", other_loc}}, 400},  // its process needs a top-level location
      {loc,
       {{"type", "VEI"}, {"cost_centre_parent_id", fleet_cc}, {"code", {{"code_id", "VE#UPD1"}, {"description", "x"}}}},
       400},
      {loc, {{"type", "ATT"}, {"cost_centre_parent_id", fleet_cc}}, 400},  // the LO# code does not fit the new type
      {are, {{"type", "ARE"}, {"parent_id", are}}, 400},
  };
  // The version is read fresh for each case, so a 400 reflects the rule being tested and never a
  // version clash.
  for (const auto& c : cases) {
    json::object body = c.body;
    body["version"] = version_of(c.id);
    auto r = server->put("/asset/assets/" + std::to_string(c.id), body, editor);
    EXPECT_EQ(r.status, c.status) << json::serialize(c.body) << " " << r.body;
  }
  // After all the refusals the location's path is unchanged.
  EXPECT_EQ(node(loc).at("full_code"), "FL#UPD001");
  EXPECT_TRUE(server->get("/asset/codes?q=VE%23UPD1", editor).json().as_array().empty());
  // Version 99 is not the current one, so the update is refused with 409 before the body is
  // applied.
  auto stale = server->put("/asset/assets/" + std::to_string(are),
                           {{"type", "ARE"}, {"parent_id", pro}, {"version", 99}}, editor);
  EXPECT_EQ(stale.status, 409);
}

TEST_F(AssetTree, DeletingIsRefusedWhileAnythingHangsBelowAndTakesCodeAndCostCentreAlong) {
  auto loc = added("LOC", "LO#DEL001");
  auto pro = added("PRO", "PR#D101", loc);
  auto are = added("ARE", "AR#D101", pro);
  auto line = added("LIN", "LI#D001", are);
  auto eqp = added("EQP", "EQ#DEL010101", line);
  auto line_cc = cost_centre_of(line), loc_cc = cost_centre_of(loc);
  // Gives the line a geo record, so that its removal can be checked once the line is deleted.
  ASSERT_EQ(
      server->put("/asset/assets/" + std::to_string(line) + "/geo", {{"latitude", 45.4}, {"longitude", 11.8}}, editor)
          .status,
      200);

  // The line still has its equipment, so deletion is refused and the message counts the children.
  auto refused = server->del("/asset/assets/" + std::to_string(line), editor);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json().at("message"), "L'asset ha asset figli (1): eliminarli o spostarli prima.");
  // Deleting the leaf equipment also removes its code.
  EXPECT_EQ(server->del("/asset/assets/" + std::to_string(eqp), editor).status, 204);
  EXPECT_TRUE(server->get("/asset/codes?q=DEL010101", editor).json().as_array().empty());
  EXPECT_EQ(server->get("/asset/cost-centres/" + std::to_string(line_cc), editor).status,
            200);  // the line still uses it

  // With no children left, the line deletes. Its automatic cost centre and its geo row go with it.
  EXPECT_EQ(server->del("/asset/assets/" + std::to_string(line), editor).status, 204);
  EXPECT_EQ(server->get("/asset/cost-centres/" + std::to_string(line_cc), editor).status, 404);
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM asset_geo WHERE asset_id = ?", {line}).first().integer(0), 0);
  // Deletes from the area upward, because each parent only becomes deletable once its child is
  // gone.
  for (auto id : {are, pro, loc}) EXPECT_EQ(server->del("/asset/assets/" + std::to_string(id), editor).status, 204);
  EXPECT_EQ(server->get("/asset/cost-centres/" + std::to_string(loc_cc), editor).status, 200);  // a location's stays
  EXPECT_TRUE(tree_with("DEL").empty());
}

TEST_F(AssetTree, WorkZoneIsCheckedAndStoredNormalised) {
  auto loc = added("LOC", "LO#GEO001");
  auto pro = added("PRO", "PR#G101", loc);
  auto are = added("ARE", "AR#G101", pro);
  std::string path = "/asset/assets/" + std::to_string(are) + "/geo";
  // An asset with no saved zone reads as version 0, null coordinates, radius 200 and empty
  // strings.
  auto empty = server->get(path, editor).json();
  EXPECT_EQ(empty,
            (json::value{{"version", 0},
                         {"latitude", nullptr},
                         {"longitude", nullptr},
                         {"radius_m", 200},
                         {"address", ""},
                         {"nfc_tag", ""}}));

  struct Case {
    json::object body;
    int status;
  };
  // Each body is refused on its own: coordinates out of range, a latitude without a longitude, a
  // latitude sent as a string, the radius values 5 and 12.5, and tags that are malformed or too
  // short.
  const Case refused[] = {
      {{{"latitude", 91}, {"longitude", 11}}, 400},
      {{{"latitude", 45}, {"longitude", -180.5}}, 400},
      {{{"latitude", 45}}, 400},
      {{{"latitude", "45"}, {"longitude", 11}}, 400},
      {{{"radius_m", 5}}, 400},
      {{{"radius_m", 12.5}}, 400},
      {{{"nfc_tag", "04A2Z4B2"}}, 400},
      {{{"nfc_tag", "04A2"}}, 400},
  };
  for (const auto& c : refused)
    EXPECT_EQ(server->put(path, c.body, editor).status, c.status) << json::serialize(c.body);

  // A null radius is stored as 200, and the tag loses its colons and is upper-cased:
  // 04:a2:24:b2:c3:5e:80 becomes 04A224B2C35E80.
  auto saved = server->put(path,
                           {{"latitude", 45.4064349},
                            {"longitude", 11.8767611},
                            {"radius_m", nullptr},
                            {"address", "Via Venezia 1"},
                            {"nfc_tag", "04:a2:24:b2:c3:5e:80"}},
                           editor);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Checks the raw body text, so the latitude's digits must come back exactly as sent. Comparing
  // parsed numbers would not show that.
  EXPECT_NE(saved.body.find("\"latitude\":45.4064349"), std::string::npos) << saved.body;
  EXPECT_EQ(saved.json().at("radius_m"), 200);
  EXPECT_EQ(saved.json().at("nfc_tag"), "04A224B2C35E80");
  EXPECT_EQ(server->get(path, editor).json(), saved.json());
  // A radius of 0 is also stored as 200. Null coordinates clear the point. Sending the asset's own
  // tag again is accepted.
  auto zero = server->put(
      path, {{"latitude", nullptr}, {"longitude", nullptr}, {"radius_m", 0}, {"nfc_tag", "04A224B2C35E80"}}, editor);
  EXPECT_EQ(zero.json().at("radius_m"), 200);
  EXPECT_TRUE(zero.json().at("latitude").is_null());

  auto line = added("LIN", "LI#G001", are);
  // The lower-case tag is normalised before the uniqueness check, so it clashes with the area's
  // tag and the message names the area's code.
  auto taken = server->put("/asset/assets/" + std::to_string(line) + "/geo", {{"nfc_tag", "04a224b2c35e80"}}, editor);
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.json().at("message"), "Il tag NFC 04A224B2C35E80 è già associato all'asset AR#G101.");
  // The count of 2 matches the two accepted writes on the area; none of the refused bodies adds a
  // row.
  auto history = server->sql(
      "SELECT COUNT(*) FROM audit_log WHERE model = 'Asset' AND operation = 'UPDATE' AND object_id = ?", {are});
  EXPECT_EQ(history.first().integer(0), 2);
}

TEST_F(AssetTree, PermissionsFollowTheCodesWhileTheTreeServesEveryPicker) {
  auto loc = added("LOC", "LO#PRM001");
  // reader has only asset read rights; planner has only a right from another module.
  std::string reader = server->user_with("plant-reader", {"asset.asset.read"});
  std::string planner = server->user_with("planner", {"printing.job.create"});

  auto refused = server->post("/asset/assets",
                              {{"type", "LOC"}, {"code", {{"code_id", "LO#PRM002"}, {"description", "x"}}}}, reader);
  // Reading assets does not allow creating, editing the zone or deleting.
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(server->put("/asset/assets/" + std::to_string(loc) + "/geo", {{"radius_m", 50}}, reader).status, 403);
  EXPECT_EQ(server->del("/asset/assets/" + std::to_string(loc), reader).status, 403);
  EXPECT_EQ(server->get("/asset/assets/" + std::to_string(loc), reader).status, 200);

  // The tree is every module's picker; the detail is the registry's.
  EXPECT_EQ(server->get("/asset/assets", planner).status, 200);
  // The planner can load the tree but not an asset's detail.
  EXPECT_EQ(server->get("/asset/assets/" + std::to_string(loc), planner).status, 403);

  // Related data: no module of this server contributes a member yet, so there is none at all.
  auto related = server->get("/asset/assets/" + std::to_string(loc) + "/related", reader);
  // Related data answers 200 with an empty object, 404 for an unknown asset, and 403 without asset
  // read rights.
  ASSERT_EQ(related.status, 200);
  EXPECT_TRUE(related.json().as_object().empty());
  EXPECT_EQ(server->get("/asset/assets/999999/related", reader).status, 404);
  EXPECT_EQ(server->get("/asset/assets/" + std::to_string(loc) + "/related", planner).status, 403);
}

TEST_F(AssetTree, AnotherCompanysAssetsCodesAndCostCentresCannotBeReached) {
  auto loc = added("LOC", "LO#OWN001");
  auto own_code = node(loc).at("asset").at("code_id").as_int64();
  std::string out;
  // The first line of the CLI output is taken as the new company's id and passed when creating the
  // user.
  ASSERT_EQ(server->cli({"company", "add", "Altra Officina S.r.l."}, "", &out), 0) << out;
  std::string other = server->user_with("other-plant", {"asset.asset.read", "asset.asset.create", "asset.asset.update"},
                                        {"--company-id", out.substr(0, out.find('\n'))});
  // A foreign asset answers 404, the same as an asset that does not exist.
  EXPECT_EQ(server->get("/asset/assets/" + std::to_string(loc), other).status, 404);
  EXPECT_EQ(server->put("/asset/assets/" + std::to_string(loc) + "/geo", {{"radius_m", 50}}, other).status, 404);
  auto tree = server->get("/asset/assets", other).json();
  EXPECT_TRUE(tree.as_array().empty());

  auto under = server->post(
      "/asset/assets", {{"type", "PRO"}, {"parent_id", loc}, {"code", {{"code_id", "PR#O101"}, {"description", "x"}}}},
      other);
  // The parent, code and cost centre from the first company are each reported as not existing.
  EXPECT_EQ(under.json().at("message"), "Il parent scelto non esiste.");
  auto their_code = server->post("/asset/assets", {{"type", "LOC"}, {"code", {{"id", own_code}}}}, other);
  EXPECT_EQ(their_code.json().at("message"), "Il codice scelto non esiste più: ricaricare l'elenco.");
  auto their_cc = server->post(
      "/asset/assets",
      {{"type", "VEI"}, {"cost_centre_parent_id", fleet_cc}, {"code", {{"code_id", "VE#OWN1"}, {"description", "x"}}}},
      other);
  EXPECT_EQ(their_cc.json().at("message"), "Il centro di costo scelto non esiste.");
  // The same code text is free in the other company.
  EXPECT_EQ(
      server
          ->post("/asset/assets", {{"type", "LOC"}, {"code", {{"code_id", "LO#OWN001"}, {"description", "x"}}}}, other)
          .status,
      201);
}

// The demo company is written through the same handlers: if a rule changes, the demo must still load.
TEST(AssetDemo, TheDemoCompanyHasAPlantPeopleCustomersAndSuppliers) {
  // Needs a database; the test is skipped without one.
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer demo(TestServer::Options{{}, true});
  std::string token = demo.user_with("demo-viewer", {"asset.asset.read", "asset.resource.read"});
  auto tree = demo.get("/asset/assets", token).json();
  std::vector<std::string> paths;
  for (const auto& n : tree.as_array()) paths.emplace_back(n.at("full_code").as_string());
  // The first listed path belongs to the demo site's root location.
  EXPECT_EQ(paths.front(), "FL#PDV001");
  EXPECT_NE(std::find(paths.begin(), paths.end(), "FL#PDV001.V101.P101.L002.FAN010201.MTR010201"), paths.end());
  // No plant node in the demo has a chosen centre that differs from its derived one.
  for (const auto& n : tree.as_array())
    if (n.at("full_code").as_string().starts_with("FL#")) {
      EXPECT_EQ(n.at("cost_centre_code"), n.at("derived_cost_centre_code")) << n.at("full_code");
    }
  // The person, company and supplier types each have at least three resources, and every company
  // and supplier has a fiscal identifier.
  for (const char* type : {"RTYPE001", "RTYPE003", "RTYPE004"}) {
    auto list = demo.get(std::string("/asset/resources?type_id=") + type, token).json().as_array();
    EXPECT_GE(list.size(), 3u) << type;
    if (std::string_view(type) != "RTYPE001") {
      for (const auto& r : list) EXPECT_FALSE(r.at("cf_piva").as_string().empty()) << r.at("name");
    }
  }
  // The demo area AR#P101 carries the stored, normalised NFC tag.
  for (const auto& n : tree.as_array())
    if (n.at("code_text") == "AR#P101") {
      auto zone = demo.get("/asset/assets/" + std::to_string(n.at("asset").at("id").as_int64()) + "/geo", token).json();
      EXPECT_EQ(zone.at("nfc_tag"), "04A224B2C35E80");
    }
}

}  // namespace
}  // namespace keldra::test
