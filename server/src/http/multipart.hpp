#pragma once
// multipart/form-data bodies (file uploads). Parts are views into the request body.
#include <string>
#include <string_view>
#include <vector>

namespace keldra::http {

struct Request;

struct FormPart {
  std::string name;
  std::string filename;  // empty for plain fields
  std::string content_type;
  std::string_view data;
};

// Throws ApiError (400) when the body is not a well-formed multipart form.
std::vector<FormPart> parse_multipart(std::string_view content_type, std::string_view body);
// The request's own form, wherever its body was received (memory or a temporary file); the parts
// stay valid as long as the request.
std::vector<FormPart> parse_multipart(const Request& request);

}  // namespace keldra::http
