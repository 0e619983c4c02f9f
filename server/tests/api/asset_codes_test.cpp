// The code registry and cost centres: type patterns, the next free code, suffix-only edits, bulk
// deletion of unused codes, the types every form loads.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

// One clerk token, made in prepare and kept in a static member, is shared by every test below.
class AssetCodes : public SharedServer<AssetCodes> {
 public:
  static void prepare() {
    // The clerk may create assets, so tests can put a code in use, but cannot read cost centres; a
    // user with no permissions does that later.
    clerk = server->user_with("codes-clerk", {"asset.code.read", "asset.code.create", "asset.code.update",
                                              "asset.code.delete", "asset.costcentre.create", "asset.costcentre.update",
                                              "asset.costcentre.delete", "asset.asset.create"});
  }

 protected:
  // By default the asset type is sent as null, so the server takes the type from the code's
  // prefix, as the cases at 221 show.
  static Reply add_code(const std::string& code, const json::value& type = nullptr, const std::string& text = "Prova") {
    return server->post("/asset/codes", {{"code_id", code}, {"description", text}, {"asset_type", type}}, clerk);
  }
  // On failure it returns the response body instead of a code, so the comparison at 276 prints the
  // server's reason.
  static std::string next(const std::string& query) {
    auto r = server->get("/asset/codes/next?" + query, clerk);
    EXPECT_EQ(r.status, 200) << query << " " << r.body;
    return r.status == 200 ? std::string(r.json().at("code_id").as_string()) : r.body;
  }
  static inline std::string clerk;
};

// Any signed-in user, even one with no permissions, reads the types; each asset type is an [id,
// label, prefix] triple, for example ["EQP", "Apparecchiatura", "EQ"] at index 4.
TEST_F(AssetCodes, TypesListTheAssetTypesAndTheSystemResourceTypesForEverySignedInUser) {
  std::string nobody = server->user_with("types-reader", {});
  auto r = server->get("/asset/types", nobody);
  ASSERT_EQ(r.status, 200) << r.body;
  auto assets = r.json().at("asset_types").as_array();
  EXPECT_EQ(assets[0], (json::array{"LOC", "Sito", "LO"}));
  EXPECT_EQ(assets[4], (json::array{"EQP", "Apparecchiatura", "EQ"}));
  auto resources = r.json().at("resource_types").as_array();
  ASSERT_EQ(resources.size(), 4u);
  EXPECT_EQ(resources[0].at(0), "RTYPE001");
  EXPECT_EQ(resources[3].at(0), "RTYPE004");
}

TEST_F(AssetCodes, EachTypeHasItsCodePattern) {
  struct Case {
    const char* code;
    json::value type;
    int status;
    const char* stored_type;  // asset_type as stored, "" for null
  };
  // The rows pin each prefix's pattern: LO takes three letters and three digits (LO#PA0001 fails),
  // PR one letter and three digits (PR#QQ10 fails), AR rejects four digits, EQ three letters and
  // six digits, VE rejects a hyphen. Lowercase input is stored in capitals, a resource prefix such
  // as PE is stored as the type, and an unknown prefix like ZZ is stored with a null type.
  const Case cases[] = {
      {"LO#PAT001", "LOC", 201, "LOC"},
      {"lo#pat002", nullptr, 201, "LOC"},  // capitals, type from the prefix
      {"LO#PA0001", "LOC", 400, ""},
      {"PR#Q101", "PRO", 201, "PRO"},
      {"PR#QQ10", nullptr, 400, ""},
      {"AR#Q1011", "ARE", 400, ""},
      {"EQ#PAT010101", "EQP", 201, "EQP"},
      {"EQ#PA0101011", nullptr, 400, ""},
      {"VE#PAT9", "VEI", 201, "VEI"},
      {"VE#PAT-9", "VEI", 400, ""},
      {"PR#Q102", "LOC", 400, ""},  // prefix of another type
      {"PE#PAT1", nullptr, 201, "PE"},
      {"ZZ#PAT1", nullptr, 201, ""},  // resource prefix; unknown prefix
      {"P#1", nullptr, 400, ""},
      {"LO#PAT001", nullptr, 400, ""},  // malformed; duplicate
      {"VE#X", "XXX", 400, ""},
  };
  // Every refusal in the table carries the error "validation"; every created code starts unused,
  // with `used_by` null.
  for (const auto& c : cases) {
    auto r = add_code(c.code, c.type);
    EXPECT_EQ(r.status, c.status) << c.code << " " << r.body;
    if (r.status == 201) {
      auto stored = r.json().at("asset_type");
      EXPECT_EQ(stored.is_null() ? "" : std::string(stored.as_string()), c.stored_type) << c.code;
      EXPECT_TRUE(r.json().at("used_by").is_null());
    } else {
      EXPECT_EQ(r.error(), "validation") << c.code;
    }
  }
  // The message names the code, the type's label and its pattern with an example.
  auto pattern = add_code("LO#PA0001", "LOC");
  EXPECT_EQ(pattern.json().at("message"),
            "Il codice LO#PA0001 non rispetta lo schema del tipo Sito: LO#AAAXXX: tre lettere e tre cifre (es. "
            "LO#STB001).");
}

TEST_F(AssetCodes, NextFreeCodeFollowsEachPattern) {
  // These codes are seeded so that next has taken numbers to step past.
  for (const char* c :
       {"LO#NXT001", "LO#NXT002", "PR#N101", "PR#N107", "EQ#NXT010101", "VE#NX0001", "VE#NX0003", "PR#Z999"})
    ASSERT_EQ(add_code(c).status, 201) << c;
  struct Case {
    const char* query;
    const char* expected;
  };
  // Worked examples: LO#NXT has 001 and 002, so 003 comes next; PR#N has 101 and 107, so 108
  // follows the highest and the gap at 102 is skipped; EQ#NXT0101 has 010101, so 010102;
  // EQ#NXT0102 has none, so 010201; VE#NX has 0001 and 0003, so 0004; PR#Z holds only 999, so the
  // first gap, 001, is returned. A lowercase prefix or stem comes back in capitals.
  const Case cases[] = {
      {"prefix=LO&stem=NXT", "LO#NXT003"},
      {"prefix=lo&stem=new", "LO#NEW001"},
      {"prefix=PR&stem=N", "PR#N108"},
      {"prefix=AR&stem=N", "AR#N001"},
      {"prefix=EQ&stem=NXT0101", "EQ#NXT010102"},
      {"prefix=EQ&stem=NXT0102", "EQ#NXT010201"},
      {"prefix=VE&stem=NX", "VE#NX0004"},
      {"prefix=VE", "VE#0001"},
      {"prefix=SU&stem=", "SU#0001"},
      {"prefix=PR&stem=Z", "PR#Z001"},  // past 999: the first gap
  };
  for (const auto& c : cases) EXPECT_EQ(next(c.query), c.expected) << c.query;

  // A stem too short or too long for its prefix's pattern, a hyphen, an unknown prefix and a
  // missing prefix each answer 400.
  for (const char* bad : {"prefix=LO&stem=NX", "prefix=PR&stem=NN", "prefix=EQ&stem=NXT01", "prefix=VE&stem=A-B",
                          "prefix=QQ", "stem=NXT"}) {
    auto r = server->get(std::string("/asset/codes/next?") + bad, clerk);
    EXPECT_EQ(r.status, 400) << bad << " " << r.body;
  }
  std::string reader = server->user_with("next-reader", {"asset.code.read"});
  // Read permission alone is not enough to ask for the next code.
  EXPECT_EQ(server->get("/asset/codes/next?prefix=VE", reader).status, 403);
}

TEST_F(AssetCodes, EditingChangesOnlyWhatFollowsTheHash) {
  auto code = add_code("EQ#EDT010101", "EQP", "Valvola").json();
  std::string path = "/asset/codes/" + std::to_string(code.at("id").as_int64());
  // Only the suffix changes: the body's code_id is ignored, and the suffix is put in capitals
  // behind the stored prefix, so EQ#EDT010101 becomes EQ#EDT010102 and the type stays EQP. The
  // version goes from 1 to 2.
  auto r = server->put(
      path, {{"suffix", "edt010102"}, {"description", "Valvola 2"}, {"code_id", "LO#EDT001"}, {"version", 1}}, clerk);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().at("code_id"), "EQ#EDT010102");
  EXPECT_EQ(r.json().at("description"), "Valvola 2");
  EXPECT_EQ(r.json().at("asset_type"), "EQP");
  // A suffix too short for the EQ pattern is refused.
  EXPECT_EQ(server->put(path, {{"suffix", "EDT01"}, {"version", 2}}, clerk).error(), "validation");  // pattern
  ASSERT_EQ(add_code("EQ#EDT010103", "EQP").status, 201);
  // A suffix that would make an existing code is refused with 400, and the stored code stays as it
  // was.
  EXPECT_EQ(server->put(path, {{"suffix", "EDT010103"}, {"version", 2}}, clerk).status, 400);  // taken
  EXPECT_EQ(server->get(path, clerk).json().at("code_id"), "EQ#EDT010102");
}

TEST_F(AssetCodes, OnlyUnusedCodesAreDeletedOneByOneOrAllAtOnce) {
  for (const char* c : {"LO#BLK001", "VE#BLK1", "VE#BLK2"}) ASSERT_EQ(add_code(c).status, 201) << c;
  // Creating an asset with an inline code puts that code in use, so it cannot be deleted on its
  // own.
  auto used = server->post("/asset/assets",
                           {{"type", "LOC"}, {"code", {{"code_id", "LO#BLK002"}, {"description", "Sede"}}}}, clerk);
  ASSERT_EQ(used.status, 201) << used.body;
  std::int64_t code_id = used.json().at("node").at("asset").at("code_id").as_int64();
  auto refused = server->del("/asset/codes/" + std::to_string(code_id), clerk);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json().at("message"), "Il codice è assegnato a un asset: si elimina eliminando l'asset.");
  auto listed = server->get("/asset/codes?q=BLK002", clerk).json().as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("used_by"), "asset");
  // `available=true` lists only unused codes, so three of the four BLK codes appear.
  auto free = server->get("/asset/codes?available=true&q=BLK", clerk).json().as_array();
  EXPECT_EQ(free.size(), 3u);

  // The dry run says how many will go; batches take at most `limit` each and say what is left.
  auto counted = server->del("/asset/codes?dry_run=true", clerk);
  ASSERT_EQ(counted.status, 200) << counted.body;
  std::int64_t unused = counted.json().at("deleted").as_int64();
  EXPECT_GE(unused, 3);
  EXPECT_EQ(server->get("/asset/codes?available=true&q=BLK", clerk).json().as_array().size(), 3u);
  // With limit=2 the call takes two and reports the rest, for example 5 unused gives deleted 2 and
  // remaining 3.
  auto first = server->del("/asset/codes?limit=2", clerk);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json().at("deleted"), 2);
  EXPECT_EQ(first.json().at("remaining"), unused - 2);
  // Without a limit, the rest go in one call and nothing remains.
  auto bulk = server->del("/asset/codes", clerk);
  ASSERT_EQ(bulk.status, 200) << bulk.body;
  EXPECT_EQ(bulk.json().at("deleted").as_int64(), unused - 2);
  EXPECT_EQ(bulk.json().at("remaining"), 0);
  EXPECT_TRUE(server->get("/asset/codes?available=true", clerk).json().as_array().empty());
  EXPECT_EQ(server->get("/asset/codes/" + std::to_string(code_id), clerk).status, 200);  // the code in use stays
  // A further bulk delete finds nothing and reports 0 deleted.
  EXPECT_EQ(server->del("/asset/codes", clerk).json().at("deleted"), 0);
  // Each code removed in bulk gets its own DELETE audit row, checked here for VE#BLK1.
  auto audit = server->sql(
      "SELECT COUNT(*) FROM audit_log WHERE model = 'Code' AND operation = 'DELETE' AND object_repr = 'VE#BLK1'");
  EXPECT_EQ(audit.first().integer(0), 1);
}

TEST_F(AssetCodes, ListsComePageByPageWithTheirTotal) {
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(add_code("VE#PAG" + std::to_string(i)).status, 201);
  // All VE codes have the same type, so the compound sort falls back to code_id and yields the
  // ascending order.
  for (const char* sort : {"code_id", "-code_id", "-asset_type,code_id"}) {
    std::vector<std::string> codes;
    std::string next = std::string("/asset/codes?q=PAG&limit=3&count=true&sort=") + sort;
    int pages = 0;
    // Seven rows in pages of three make exactly three pages; the cap of five ends the loop if the
    // cursor header never stops.
    while (!next.empty() && ++pages <= 5) {
      auto page = server->get(next, clerk);
      ASSERT_EQ(page.status, 200) << page.body;
      EXPECT_EQ(page.headers["x-total-count"], "7") << sort;
      auto rows = page.json();
      for (const auto& c : rows.as_array()) codes.emplace_back(c.at("code_id").as_string());
      // The cursor is appended to the same query; a page without an `x-next-cursor` header ends
      // the walk.
      next = page.headers.contains("x-next-cursor")
                 ? std::string("/asset/codes?q=PAG&limit=3&count=true&sort=") + sort + "&cursor=" + page.headers["x-next-cursor"]
                 : "";
    }
    EXPECT_EQ(pages, 3) << sort;
    std::vector<std::string> expected;
    for (int i = 1; i <= 7; ++i) expected.push_back("VE#PAG" + std::to_string(i));
    if (std::string(sort) == "-code_id") std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected) << sort;
  }
  // `used_by` is not a sortable column.
  EXPECT_EQ(server->get("/asset/codes?sort=used_by", clerk).status, 400);
  auto short_list = server->get("/asset/codes?q=PAG3", clerk);
  // The total header comes even without `count=true` when the first page is also the last.
  EXPECT_EQ(short_list.headers["x-total-count"], "1");  // a first page that is also the last
}

TEST_F(AssetCodes, CostCentresFilterActiveAndAutomaticOnesKeepTheirCode) {
  // The lowercase code is stored in capitals, as the list at 377 shows.
  ASSERT_EQ(server->post("/asset/cost-centres", {{"code", "cc#zattivo"}, {"description", "Attivo"}}, clerk).status,
            201);
  ASSERT_EQ(server->post("/asset/cost-centres", {{"code", "CC#ZSPENTO"}, {"active", false}}, clerk).status, 201);
  std::string anyone = server->user_with("cc-reader", {});
  auto codes = [&](const std::string& query) {
    std::vector<std::string> out;
    auto list = server->get("/asset/cost-centres" + query, anyone).json();
    for (const auto& c : list.as_array()) out.emplace_back(c.at("code").as_string());
    return out;
  };
  // `%23` is the URL-encoded '#', and the search ignores case.
  EXPECT_EQ(codes("?q=cc%23z"), (std::vector<std::string>{"CC#ZATTIVO", "CC#ZSPENTO"}));
  // `only_active=true` drops the centre created with `active` false.
  EXPECT_EQ(codes("?q=cc%23z&only_active=true"), (std::vector<std::string>{"CC#ZATTIVO"}));

  // Creating a LOC asset creates an automatic cost centre whose code contains the asset's suffix.
  auto loc = server->post("/asset/assets",
                          {{"type", "LOC"}, {"code", {{"code_id", "LO#CCA001"}, {"description", "Sede"}}}}, clerk);
  ASSERT_EQ(loc.status, 201) << loc.body;
  auto cc = server->get("/asset/cost-centres?q=CCA001", anyone).json().as_array();
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_TRUE(cc[0].at("automatic").as_bool());
  std::string path = "/asset/cost-centres/" + std::to_string(cc[0].at("id").as_int64());
  // The automatic centre's code cannot be changed, but its description can.
  EXPECT_EQ(server->put(path, {{"code", "CC#ALTRO"}, {"version", 1}}, clerk).status, 400);
  auto described = server->put(path, {{"description", "Sede centrale"}, {"version", 1}}, clerk);
  EXPECT_EQ(described.status, 200) << described.body;
  // While an asset uses the centre, deleting it answers 409 with the count of assets in the
  // message.
  auto held = server->del(path, clerk);
  EXPECT_EQ(held.status, 409);
  EXPECT_EQ(held.json().at("message"), "Il centro di costo è usato da 1 asset.");
}

}  // namespace
}  // namespace keldra::test
