/*
 * Decodes the page's request arguments and dispatches them to the native commands. run_command
 * finds the command by exact name in the fixed table, wraps the raw JSON in Args and calls it.
 * Args accessors throw ArgumentError on a missing or mistyped member, and run_command turns that
 * into a failure Reply, so commands read arguments without checking each one. Small helpers for
 * UTF-8 decoding, trimming and file writing are also exposed through the header.
 */
#include "commands.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app.hpp"

namespace keldra::shell {

namespace {

// Stands in when the request's arguments are not an object, so every required key then fails as
// missing; static storage keeps args_ valid.
const boost::json::object kNoArguments;

// Builds the "got …" part of error texts. Numbers show their value, for example 1.5 gives "1.5",
// while other kinds show only their kind, so a text's contents never appear.
std::string describe(const boost::json::value& v) {
  char buf[64];
  switch (v.kind()) {
    case boost::json::kind::int64:
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.get_int64()));
      return buf;
    case boost::json::kind::uint64:
      std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.get_uint64()));
      return buf;
    case boost::json::kind::double_:
      std::snprintf(buf, sizeof buf, "%.17g", v.get_double());
      return buf;
    case boost::json::kind::string:
      return "a text";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "an object";
    case boost::json::kind::null:
      return "null";
  }
  return "a value";
}

// The value as an unsigned integer when it is one (integral, not negative), else nothing.
std::optional<std::uint64_t> as_unsigned(const boost::json::value& v) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64()) {
    if (v.get_int64() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.get_int64());
  }
  // Doubles count only when whole: 3.0 gives 3, while 3.5, -1.0, NaN and 1e20 give nothing.
  if (v.is_double()) {
    const double d = v.get_double();
    // 2^64 itself is the first double that no longer fits.
    if (!std::isfinite(d) || d < 0 || d != std::floor(d) || d >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// Keeps a view of the name and a pointer into the JSON, so both must outlive the Args; run_command
// builds one for a single call.
Args::Args(std::string_view command, const boost::json::value& args)
    : command_(command), args_(args.is_object() ? &args.get_object() : &kNoArguments) {}

// For example, key port on send_raw_tcp gives "invalid args `port` for command `send_raw_tcp`: …".
// ArgumentError is a plain struct, so only a catch of that type stops it.
void Args::fail(std::string_view name, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(name).append("` for command `").append(command_).append("`: ").append(reason);
  throw ArgumentError{std::move(text)};
}

const boost::json::value& Args::required(std::string_view name) const {
  const auto* v = args_->if_contains(name);
  if (v == nullptr) {
    std::string reason = "command ";
    reason.append(command_).append(" missing required key ").append(name);
    fail(name, reason);
  }
  return *v;
}

std::string Args::text(std::string_view name) const {
  const auto& v = required(name);
  if (!v.is_string()) fail(name, "expected a text, got " + describe(v));
  return std::string(v.get_string());
}

// Absent and null both give nothing; any other non-text value still fails through text.
std::optional<std::string> Args::optional_text(std::string_view name) const {
  const auto* v = args_->if_contains(name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return text(name);
}

// The value must pass as_unsigned and be at most max, so the casts in u16 and u32 lose no bits:
// for u16, 65535 passes and 65536 fails.
std::uint64_t Args::unsigned_number(std::string_view name, std::uint64_t max, std::string_view type) const {
  const auto& v = required(name);
  const auto n = as_unsigned(v);
  if (!n || *n > max) fail(name, std::string("expected ").append(type).append(", got ") + describe(v));
  return *n;
}

std::uint16_t Args::u16(std::string_view name) const {
  return static_cast<std::uint16_t>(unsigned_number(name, 65535, "an unsigned 16-bit integer (0 to 65535)"));
}

std::uint32_t Args::u32(std::string_view name) const {
  return static_cast<std::uint32_t>(
      unsigned_number(name, std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer"));
}

std::uint64_t Args::u64(std::string_view name) const {
  return unsigned_number(name, std::numeric_limits<std::uint64_t>::max(), "an unsigned 64-bit integer");
}

// Each element follows the same integer rule capped at 255: [0, 255] gives two bytes, while [256]
// or [1.5] fails naming the element's index.
std::string Args::bytes(std::string_view name) const {
  const auto& v = required(name);
  if (!v.is_array()) fail(name, "expected an array of bytes, got " + describe(v));
  const auto& array = v.get_array();
  std::string out;
  out.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const auto n = as_unsigned(array[i]);
    if (!n || *n > 255) {
      fail(name, "expected an array of bytes (0 to 255), element " + std::to_string(i) + " is " + describe(array[i]));
    }
    out.push_back(static_cast<char>(*n));
  }
  return out;
}

const boost::json::object* Args::optional_object(std::string_view name) const {
  const auto* v = args_->if_contains(name);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) fail(name, "expected an object or null, got " + describe(*v));
  return &v->get_object();
}

// A static array, so the span stays valid for the whole program; adding a command means raising
// the array size as well.
std::span<const Command> command_table() {
  static constexpr std::array<Command, 8> kCommands{{
      {"print_pdf", print_pdf},
      {"send_raw_tcp", send_raw_tcp},
      {"send_raw_queue", send_raw_queue},
      {"list_system_printers", list_system_printers},
      {"client_version", client_version},
      {"default_terminal_id", default_terminal_id},
      {"widget_config", widget_config},
      {"widget_take_action", widget_take_action},
  }};
  return kCommands;
}

// Only ArgumentError is caught, so any other exception from a command passes through. Unknown
// names get an Italian text, unlike the English argument errors.
Reply run_command(std::string_view name, const boost::json::value& args) {
  for (const auto& command : command_table()) {
    if (command.name != name) continue;
    try {
      return command.run(Args(name, args));
    } catch (const ArgumentError& e) {
      return Reply::failure(e.text);
    }
  }
  return Reply::failure("comando sconosciuto: " + std::string(name));
}

Reply client_version(const Args&) { return Reply::success(boost::json::string(kVersion)); }

// Uses the host name from uname, made valid UTF-8 and upper-cased by Unicode rules, so "till-3"
// becomes "TILL-3".
Reply default_terminal_id(const Args&) {
  utsname names{};
  if (uname(&names) != 0) return Reply::failure(std::strerror(errno));
  const std::string name = decode_utf8_lossy(names.nodename);
  gchar* upper = g_utf8_strup(name.c_str(), static_cast<gssize>(name.size()));
  std::string result(upper);
  g_free(upper);
  return Reply::success(boost::json::string(result));
}

// Bad byte sequences are replaced rather than rejected; the length is passed, so the input needs
// no terminating NUL.
std::string decode_utf8_lossy(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::string trim_space(std::string_view text) {
  // Walks code points so that Unicode white space is trimmed as well as ASCII.
  const std::string s(text);
  const char* begin = s.c_str();
  const char* end = begin + s.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  const char* last = end;
  // Steps back one code point at a time. Text made only of white space is already empty after the
  // first loop, so this loop does nothing.
  while (last > begin) {
    const char* prev = g_utf8_find_prev_char(begin, last);
    if (prev == nullptr || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    last = prev;
  }
  return std::string(begin, last);
}

// O_TRUNC replaces an existing file in place, and mode applies only when the file is created. With
// kRefuse, open fails if the last path component is a symbolic link.
std::string write_whole_file(const std::string& path, std::string_view bytes, unsigned mode, Links links) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (links == Links::kRefuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  // write may take fewer bytes than asked, so this loops. EINTR retries, a zero return is reported
  // as EIO so the loop cannot spin, and empty bytes just create or truncate the file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::strerror(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}

}  // namespace keldra::shell
