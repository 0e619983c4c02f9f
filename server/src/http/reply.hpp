#pragma once
#include <boost/json/value.hpp>

#include "http/request.hpp"

namespace keldra {

// Takes the body by value: pass large lists with std::move so they are not copied.
http::Response json_reply(boost::json::value body, int status = 200);
http::Response no_content();
http::Response error_reply(int status, std::string_view code, std::string_view message,
                           const boost::json::object& details = {});

}  // namespace keldra
