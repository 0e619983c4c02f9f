#pragma once
// The command table: the one place that lists what the page may run natively. Each command is a
// plain function from its JSON arguments to a JSON result or an error text, so that it can be tested
// without a window. The window only carries requests here (app.cpp).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keldra::shell {

// A command's answer: one JSON value, or one human-readable error text for the page.
struct Reply {
  bool ok = true;
  boost::json::value value;
  std::string error;

  static Reply success(boost::json::value v) { return {true, std::move(v), {}}; }
  static Reply failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Thrown by Args when an argument is missing or malformed; dispatch turns it into the error reply.
struct ArgumentError {
  std::string text;
};

// Named arguments of one request, decoded by exact name into the declared type. Members a command
// does not ask for are ignored.
class Args {
 public:
  Args(std::string_view command, const boost::json::value& args);

  std::string text(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;
  std::uint16_t u16(std::string_view name) const;
  std::uint32_t u32(std::string_view name) const;
  std::uint64_t u64(std::string_view name) const;
  // A JSON array of integers 0–255, returned as raw bytes.
  std::string bytes(std::string_view name) const;
  // Null or absent gives nullptr.
  const boost::json::object* optional_object(std::string_view name) const;

  [[noreturn]] void fail(std::string_view name, std::string_view reason) const;

 private:
  const boost::json::value& required(std::string_view name) const;
  std::uint64_t unsigned_number(std::string_view name, std::uint64_t max, std::string_view type) const;

  std::string_view command_;
  const boost::json::object* args_;
};

using CommandFn = Reply (*)(const Args&);

struct Command {
  std::string_view name;
  CommandFn run;
};

std::span<const Command> command_table();

// The one dispatch point: looks the name up, decodes, runs. Unknown names are refused.
Reply run_command(std::string_view name, const boost::json::value& args);

// The commands (printing.cpp, raw_tcp.cpp, widget.cpp).
Reply print_pdf(const Args& args);
Reply send_raw_tcp(const Args& args);
Reply send_raw_queue(const Args& args);
Reply list_system_printers(const Args& args);
Reply client_version(const Args& args);
Reply default_terminal_id(const Args& args);
Reply widget_config(const Args& args);
Reply widget_take_action(const Args& args);

// Shared pieces, exposed for the save-file facility and for tests.
std::string decode_utf8_lossy(std::string_view bytes);
std::string trim_space(std::string_view text);
// Creates or replaces a file; empty on success, otherwise the system's error text. In shared
// folders the name must not be followed when it is a symbolic link planted by someone else.
enum class Links { kFollow, kRefuse };
std::string write_whole_file(const std::string& path, std::string_view bytes, unsigned mode, Links links);

}  // namespace keldra::shell
