#include "core/permissions.hpp"

#include <algorithm>

namespace keldra {
namespace {

struct Entity {
  const char* module;
  const char* entity;
  std::vector<const char*> actions;
};

const std::vector<Entity> kEntities = {
    {"asset", "asset", {"read", "create", "update", "delete"}},
    {"asset", "code", {"read", "create", "update", "delete"}},
    {"asset", "costcentre", {"read", "create", "update", "delete"}},
    {"asset", "currency", {"read", "create", "update", "delete"}},
    {"asset", "resource", {"read", "create", "update", "delete"}},
    {"asset", "um", {"read", "create", "update", "delete"}},
    {"audit", "log", {"read"}},
    {"calendar", "calendar", {"create", "update", "delete"}},
    {"calendar", "event", {"read", "create", "update", "delete"}},
    {"documenti", "categoria", {"read", "create", "update", "delete"}},
    {"documenti", "documento", {"read", "create", "delete"}},
    {"documenti", "settings", {"read", "update"}},
    {"hr", "absence", {"read", "approve"}},
    {"hr", "contract", {"create", "update", "delete"}},
    {"hr", "document", {"read", "create", "delete"}},
    {"hr", "employee", {"read", "create", "update", "delete"}},
    {"hr", "export", {"read"}},
    {"hr", "holiday", {"create", "delete"}},
    {"hr", "salary", {"read", "create", "delete"}},
    {"pdf", "document", {"create"}},
    {"pdf", "preset", {"read", "create", "update", "delete"}},
    {"printing", "job", {"read", "create"}},
    {"printing", "labeltemplate", {"read", "create", "update", "delete"}},
    {"printing", "printer", {"read", "create", "update", "delete"}},
    {"purchasing", "contract", {"read", "create", "update", "delete"}},
    {"purchasing", "goodsreceipt", {"read", "create", "update"}},
    {"purchasing", "payment", {"create", "delete"}},
    {"purchasing", "purchaseorder", {"read", "create", "update", "delete"}},
    {"purchasing", "quote", {"read", "create", "update", "delete"}},
    {"purchasing", "request", {"read", "create", "update", "delete", "approve"}},
    {"purchasing", "supplier", {"read", "update", "delete"}},
    {"purchasing", "supplierinvoice", {"read", "create", "update", "delete"}},
    {"query", "saved", {"read", "create", "delete"}},
    {"query", "sql", {"read"}},
    {"reporting", "report", {"read"}},
    {"reporting", "statistics", {"read"}},
    {"sales", "contract", {"read", "create", "update", "delete"}},
    {"sales", "ddt", {"read", "create", "update", "delete"}},
    {"sales", "invoice", {"read", "create", "update", "delete"}},
    {"sales", "payment", {"create", "delete", "approve"}},
    {"sales", "pricelist", {"read", "create", "update", "delete"}},
    {"sales", "quote", {"read", "create", "update", "delete"}},
    {"sales", "sal", {"read", "create", "update", "delete"}},
    {"sales", "salesorder", {"read", "create", "update", "delete"}},
    {"sales", "settings", {"read", "create", "update", "delete"}},
    {"sales", "taxcalculator", {"read"}},
    {"timesheet", "entry", {"read", "create", "update", "delete", "approve"}},
    {"timesheet", "punch", {"read", "create"}},
    {"timesheet", "site", {"read"}},
    {"users", "admin_operational", {"update"}},
    {"users", "company", {"read", "update"}},
    {"users", "configuration", {"read", "update"}},
    {"users", "permission", {"read", "update"}},
    {"users", "user", {"read", "create", "update", "delete"}},
    {"warehouse", "compatibility", {"create", "delete"}},
    {"warehouse", "inventory", {"read", "create", "update", "delete"}},
    {"warehouse", "item", {"read", "create", "update", "delete"}},
    {"warehouse", "location", {"read", "create", "update", "delete"}},
    {"warehouse", "lot", {"create", "delete"}},
    {"warehouse", "movement", {"read", "create"}},
    {"warehouse", "stock", {"read"}},
    {"warehouse", "warehouse", {"read", "create", "update", "delete"}},
    {"workorder", "meter", {"read", "create", "update", "delete"}},
    {"workorder", "report", {"read", "create", "delete"}},
    {"workorder", "request", {"read", "create", "update", "delete", "approve"}},
    {"workorder", "schedule", {"read", "create", "update", "delete"}},
    {"workorder", "workorder", {"read", "create", "update", "delete"}},
};

}  // namespace

const std::vector<std::string>& permission_catalogue() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& e : kEntities)
      for (const char* a : e.actions) out.push_back(std::string(e.module) + "." + e.entity + "." + a);
    return out;
  }();
  return all;
}

bool is_known_permission(std::string_view code) {
  const auto& all = permission_catalogue();
  return std::find(all.begin(), all.end(), code) != all.end();
}

}  // namespace keldra
