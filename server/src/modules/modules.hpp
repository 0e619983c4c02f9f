/*
 * Declares one route registrar per area, and register_all_routes, which calls each of them in turn
 * with the same router and services. Every registrar adds its routes and registry entries to these
 * shared objects, so they accumulate across all areas.
 */
#pragma once
// Every module adds its routes here; the order does not matter.
namespace keldra {
// Forward declarations suffice because the registrars take only references.
class Router;
struct Services;

void register_health_routes(Router& router, Services& services);
void register_auth_routes(Router& router, Services& services);
void register_event_routes(Router& router, Services& services);
void register_asset_routes(Router& router, Services& services);
void register_alert_routes(Router& router, Services& services);
void register_home_routes(Router& router, Services& services);
void register_client_routes(Router& router, Services& services);
void register_spreadsheet_routes(Router& router, Services& services);
void register_printing_routes(Router& router, Services& services);
void register_pdf_routes(Router& router, Services& services);

inline void register_all_routes(Router& router, Services& services) {
  register_health_routes(router, services);
  register_auth_routes(router, services);
  register_event_routes(router, services);
  register_asset_routes(router, services);
  register_alert_routes(router, services);
  register_home_routes(router, services);
  register_client_routes(router, services);
  register_spreadsheet_routes(router, services);
  register_printing_routes(router, services);
  register_pdf_routes(router, services);
}

}  // namespace keldra
