#pragma once
// Demo data for a fresh installation, written through the same route handlers the API uses.
#include <string>

namespace keldra {
class Router;
struct Services;

// Returns false when the database already holds data (nothing is written then).
bool seed_demo(Services& services, Router& router);

}  // namespace keldra
