// Demo data of maintenance.
#include "modules/demo/demo.hpp"
#include "modules/maintenance/maintenance.hpp"

namespace keldra::maintenance {

void seed_demo(DemoSeed&) {}

}  // namespace keldra::maintenance
