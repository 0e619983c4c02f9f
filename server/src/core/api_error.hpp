#pragma once
// The one way a request fails: an HTTP status, a machine code, a human (Italian) message
// and optional details. The dispatcher turns it into the error body {error, message, details}.
#include <boost/json/object.hpp>

#include <stdexcept>
#include <string>

namespace keldra {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, std::string message, boost::json::object details = {})
      : std::runtime_error(message), status_(status), code_(std::move(code)), details_(std::move(details)) {}

  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const boost::json::object& details() const { return details_; }

  // 400 with the offending field in details, so that forms can point at it.
  static ApiError validation(std::string_view field, std::string message) {
    boost::json::object d;
    d["field"] = field;
    return ApiError(400, "validation", std::move(message), std::move(d));
  }
  static ApiError bad_request(std::string message) { return ApiError(400, "bad_request", std::move(message)); }
  static ApiError unauthorized(std::string message = "Sessione non valida o scaduta: accedere di nuovo.") {
    return ApiError(401, "unauthorized", std::move(message));
  }
  static ApiError forbidden(std::string message = "Permesso negato.") {
    return ApiError(403, "forbidden", std::move(message));
  }
  static ApiError not_found(std::string message = "Elemento non trovato.") {
    return ApiError(404, "not_found", std::move(message));
  }
  static ApiError conflict(std::string message) { return ApiError(409, "conflict", std::move(message)); }
  static ApiError stale_version() {
    return conflict("Il record è stato modificato da un altro utente nel frattempo: ricaricare e ripetere la modifica.");
  }

 private:
  int status_;
  std::string code_;
  boost::json::object details_;
};

}  // namespace keldra
