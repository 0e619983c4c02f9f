#pragma once
// One line per event on standard error (journald or the terminal collect it). Callers never pass
// secrets; the access log redacts query values that could carry one.
#include <string_view>

namespace keldra::log {

void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

}  // namespace keldra::log
