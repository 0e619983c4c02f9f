#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One-time passwords: HOTP (RFC 4226) and TOTP (RFC 6238), base32 secrets (RFC 4648).
namespace keldra::totp {

enum class Algorithm { kSha1, kSha256, kSha512 };

// RFC 4648 alphabet, upper case, no '=' padding (what authenticator apps expect).
std::string base32_encode(std::span<const unsigned char> bytes);
// Case-insensitive; ignores blanks and '=' padding. nullopt on any other character or an
// impossible length.
std::optional<std::vector<unsigned char>> base32_decode(std::string_view text);

// Zero-padded to `digits` (6..10, else std::invalid_argument).
std::string hotp(std::span<const unsigned char> key, std::uint64_t counter, int digits = 6,
                 Algorithm alg = Algorithm::kSha1);

// Floor division, so times before the epoch do not share step 0. period > 0.
std::int64_t step_at(std::int64_t unix_seconds, int period = 30);

// Checks `code` (exactly `digits` ASCII digits, else refused) against the 30-second steps
// now-drift..now+drift in constant time. Returns the matched step only when it is greater
// than last_used_step, so a code is never accepted twice; the caller stores it as the new
// last_used_step.
std::optional<std::int64_t> verify(std::span<const unsigned char> key, std::string_view code,
                                   std::int64_t unix_seconds, std::int64_t last_used_step, int drift = 1,
                                   int digits = 6);

// otpauth://totp/<issuer>:<account>?secret=...&issuer=...&algorithm=SHA1&digits=6&period=30
// with the label parts and values percent-encoded (RFC 3986 unreserved characters kept).
std::string provisioning_uri(std::string_view issuer, std::string_view account, std::string_view secret_base32);

}  // namespace keldra::totp
