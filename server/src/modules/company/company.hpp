#pragma once
// What the files of the company module share.
#include <memory>
#include <string>

namespace keldra {
class DemoSeed;
class Router;
}  // namespace keldra

namespace keldra::company {

// The largest logo file taken, and its largest side: a header logo is printed at most 6 x 2 cm.
constexpr std::size_t kMaxLogoBytes = 3 * 1024 * 1024;

// company_routes.cpp: the company record, its branding and logo.
void register_company_routes(Router& router);
// fiscal_profile.cpp: the fiscal profile of the company and of every registry resource.
void register_fiscal_profile_routes(Router& router);

// demo.cpp
void seed_demo(DemoSeed& seed);
// A PNG logo drawn by code for the demo company (no image file is shipped).
std::string demo_logo_png();

}  // namespace keldra::company
