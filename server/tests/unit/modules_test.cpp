// Modules: the order they are installed in, the permission codes their routes and contributions may
// name, and the related members they contribute to other modules' records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>

#include "core/services.hpp"
#include "db/migrations.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/module.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// Joins the names with single spaces and no leading separator, so the result compares directly to
// strings such as "asset warehouse sales".
std::string names(const std::vector<const Module*>& modules) {
  std::string out;
  for (const Module* m : modules) out += (out.empty() ? "" : " ") + m->name;
  return out;
}

// Each Module is built from a name followed by its dependencies. A case either gives the expected
// order or a fragment that the thrown logic_error message must contain.
TEST(ModuleOrder, DependenciesComeFirstAndCirclesOrGapsAreRefused) {
  struct Case {
    const char* what;
    std::vector<Module> modules;
    const char* order;  // nullptr: refused with `error` in the message
    const char* error;
  };
  const Case cases[] = {
      {"independent modules keep the listed order", {{"b"}, {"a"}, {"c"}}, "b a c", nullptr},
      {"a dependency moves ahead",
       {{"sales", {"warehouse", "asset"}}, {"asset"}, {"warehouse", {"asset"}}},
       "asset warehouse sales",
       nullptr},
      {"a circle names its modules", {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}, nullptr, "circle: a -> b -> c -> a"},
      {"a module depending on itself", {{"a", {"a"}}}, nullptr, "circle: a -> a"},
      {"a missing dependency",
       {{"workorder", {"asset"}}},
       nullptr,
       "workorder depends on asset, which is not registered"},
      {"a name used twice", {{"asset"}, {"asset"}}, nullptr, "registered twice: asset"},
  };
  for (const auto& c : cases) {
    if (c.order) {
      EXPECT_EQ(names(in_dependency_order(c.modules)), c.order) << c.what;
      continue;
    }
    try {
      in_dependency_order(c.modules);
      // Reached only when in_dependency_order returned instead of throwing, which a refused case
      // counts as a failure.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::logic_error& e) {
      // Only a substring is checked, so the message may carry more text around the named circle or
      // module.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Every embedded migration must name a folder claimed by one of the ordered modules, or the core
// folder, which is appended here because no module claims it.
TEST(ModuleOrder, EveryMigrationFolderBelongsToARegisteredModule) {
  auto modules = in_dependency_order(registered_modules());
  auto folders = migration_folders(modules);
  folders.push_back(db::kCoreMigrations);
  for (const auto& m : db::embedded_migrations())
    EXPECT_NE(std::find(folders.begin(), folders.end(), m.module), folders.end())
        << "server/migrations/" << m.module << " is claimed by no module";
}

class ModuleInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps this directory apart from one made by a concurrent test process. The
    // directory must exist before the database file inside it is opened.
    dir = std::filesystem::temp_directory_path() / ("keldra-modules-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Config config;
    config.state_dir = dir.string();
    services = std::make_unique<Services>(config, db::Database::open("sqlite:" + (dir / "t.db").string()),
                                          crypto::SecretBox({}));
  }
  void TearDown() override {
    // Services holds the database opened on a file inside dir, so it is released before dir is
    // removed.
    services.reset();
    std::filesystem::remove_all(dir);
  }

  // `code` on a route of module "stock", which declares the permissions `declared`.
  void install_stock(const std::string& code, std::vector<PermissionEntity> declared) {
    // The module is named "stock", has no dependencies, declares `declared`, and installs one GET
    // route gated on `code`. `code` is captured by value because the installer runs after this
    // call's parameters are gone.
    stock = {"stock", {}, "", std::move(declared), [code](Router& router, Services&) {
               router.add("GET", "/stock/items", Access::permission_code(code),
                          [](RequestContext&) { return no_content(); });
             }};
    std::vector<const Module*> modules{&stock};
    // Permissions are added before the modules are installed, so each route's code can be checked
    // against what was declared.
    add_permissions(services->permissions, modules);
    install_modules(router, *services, modules);
  }

  std::filesystem::path dir;
  std::unique_ptr<Services> services;
  Router router;
  Module stock;
};

TEST_F(ModuleInstall, RoutesMayOnlyNameCodesThatSomeModuleDeclares) {
  // Only stock.item.create is declared, so a route asking for stock.item.read must make
  // installation throw.
  EXPECT_THROW(install_stock("stock.item.read", {{"stock.item", {"create"}}}), std::logic_error);
}

TEST_F(ModuleInstall, RoutesNamingDeclaredCodesAreInstalled) {
  // Declaring entity stock.item with action read produces the code stock.item.read, which is the
  // entity and the action joined by a dot.
  install_stock("stock.item.read", {{"stock.item", {"read"}}});
  EXPECT_NE(router.match("GET", "/stock/items").route, nullptr);
  EXPECT_TRUE(services->permissions.contains("stock.item.read"));
  EXPECT_TRUE(services->permissions.contains("audit.log.read"));  // core's own
  // Only declared actions become codes: create was not declared, so stock.item.create does not
  // exist.
  EXPECT_FALSE(services->permissions.contains("stock.item.create"));
}

TEST_F(ModuleInstall, RelatedMembersShowOnlyToWhoMayReadThemInTheirModule) {
  // Each member is added with a record kind, a member name, the code needed to see it, and a
  // producer called with the request and the record id.
  services->related.add({"asset", "workorders", "workorder.workorder.read",
                         [](RequestContext&, std::int64_t id) { return json::value(json::array{id}); }});
  services->related.add({"asset", "compatibilities", "warehouse.item.read",
                         [](RequestContext&, std::int64_t) { return json::value(json::array{}); }});
  services->related.add({"item", "suppliers", "purchasing.supplier.read",
                         [](RequestContext&, std::int64_t) { return json::value(json::array{}); }});
  services->related.add({"asset", "costs", "workorder.workorder.read",
                         [](RequestContext&, std::int64_t) -> json::value { throw std::runtime_error("broken"); }});

  // A default request is enough, since the producers here never read it.
  http::Request request;
  RequestContext ctx(request, *services);
  SessionUser planner;
  planner.is_active = true;
  planner.permissions = {"purchasing.supplier.read", "workorder.workorder.read"};
  // The failing member is left out; the other members of the same module still show.
  EXPECT_EQ(json::serialize(services->related.collect(ctx, planner, "asset", 7)), R"({"workorders":[7]})");
  planner.permissions.clear();
  // With no permissions, no member of "asset" is visible and the result is empty.
  EXPECT_TRUE(services->related.collect(ctx, planner, "asset", 7).empty());
  // A second member named "workorders" on "asset" is refused, so member names are unique per
  // record kind.
  EXPECT_THROW(services->related.add({"asset", "workorders", "workorder.workorder.read",
                                      [](RequestContext&, std::int64_t) { return json::value(); }}),
               std::logic_error);
}

}  // namespace
}  // namespace keldra
