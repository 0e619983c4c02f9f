#pragma once
#include <boost/json/value.hpp>

#include "http/request.hpp"

namespace keldra {

// Takes the body by value: pass large lists with std::move so they are not copied.
http::Response json_reply(boost::json::value body, int status = 200);
http::Response no_content();
// A file for download. The name is reduced to a safe base name; a UTF-8 form travels in filename*.
http::Response file_reply(std::string bytes, std::string content_type, std::string_view file_name);
std::string safe_file_name(std::string_view name, std::string_view fallback);
http::Response error_reply(int status, std::string_view code, std::string_view message,
                           const boost::json::object& details = {});

}  // namespace keldra
