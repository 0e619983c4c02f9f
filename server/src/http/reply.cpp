#include "http/reply.hpp"

#include <boost/json/serialize.hpp>

namespace keldra {

http::Response json_reply(boost::json::value body, int status) {
  http::Response r;
  r.status = status;
  r.body = boost::json::serialize(body);
  return r;
}

http::Response no_content() {
  http::Response r;
  r.status = 204;
  r.content_type.clear();
  return r;
}

http::Response error_reply(int status, std::string_view code, std::string_view message,
                           const boost::json::object& details) {
  boost::json::object body;
  body["error"] = code;
  body["message"] = message;
  if (!details.empty()) body["details"] = details;
  return json_reply(std::move(body), status);
}

}  // namespace keldra
