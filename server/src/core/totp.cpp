/*
 * Computes HOTP and TOTP codes with OpenSSL HMAC, plus the base32 and otpauth URI helpers that
 * authenticator apps use. hotp truncates an HMAC of the big-endian counter to a decimal code.
 * verify turns a Unix time into 30-second steps, compares every step within the drift window, and
 * accepts only steps after the last used one, so a code cannot be replayed.
 */
#include "core/totp.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace keldra::totp {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kPeriod = 30;
// More drift than this widens the guessing window for no real clock problem.
constexpr int kMaxDrift = 10;

// Case-insensitive; any other character yields -1.
int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const EVP_MD* digest(Algorithm alg) {
  switch (alg) {
    case Algorithm::kSha1: return EVP_sha1();
    case Algorithm::kSha256: return EVP_sha256();
    case Algorithm::kSha512: return EVP_sha512();
  }
  throw std::invalid_argument("unknown OTP algorithm");
}

void check_digits(int digits) {
  // Below 6 digits is too easy to guess; above 10 exceeds the 31-bit truncated value.
  if (digits < 6 || digits > 10) throw std::invalid_argument("OTP digits must be 6..10");
}

// Keeps the unreserved characters of RFC 3986 and escapes every other byte as %XX.
std::string percent_encode(std::string_view s) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string base32_encode(std::span<const unsigned char> bytes) {
  std::string out;
  // One symbol per started 5 bits, with no '=' padding.
  out.reserve((bytes.size() * 8 + 4) / 5);
  unsigned buffer = 0;
  int bits = 0;
  for (const unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kAlphabet[(buffer >> bits) & 31];
    }
  }
  // Leftover bits are padded with zeros on the right: one byte gives 8 bits, so one full symbol
  // plus one padded symbol.
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

std::optional<std::vector<unsigned char>> base32_decode(std::string_view text) {
  std::vector<unsigned char> out;
  out.reserve(text.size() * 5 / 8);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t symbols = 0;
  for (const char c : text) {
    // Padding and whitespace are skipped wherever they appear.
    if (c == '=' || is_blank(c)) continue;
    const int v = base32_value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    bits += 5;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      // Any bits left below 8 at the end are discarded.
      out.push_back(static_cast<unsigned char>(buffer >> bits));
    }
  }
  // 1, 3 or 6 trailing symbols cannot come from whole bytes.
  const std::size_t tail = symbols % 8;
  if (tail == 1 || tail == 3 || tail == 6) return std::nullopt;
  return out;
}

std::string hotp(std::span<const unsigned char> key, std::uint64_t counter, int digits, Algorithm alg) {
  check_digits(digits);
  unsigned char message[8];
  // Writes the counter big-endian, as the HMAC message requires.
  for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<unsigned char>(counter);

  // OpenSSL may reject a null key pointer even with length 0.
  static const unsigned char kNoKey = 0;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (HMAC(digest(alg), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), message, sizeof message,
           mac, &mac_len) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }

  // Dynamic truncation (RFC 4226 section 5.3).
  const unsigned offset = mac[mac_len - 1] & 0x0F;
  // Masking the top bit leaves a 31-bit value, so 10 digits is the limit.
  const std::uint64_t binary = (std::uint64_t{mac[offset]} & 0x7F) << 24 | std::uint64_t{mac[offset + 1]} << 16 |
                               std::uint64_t{mac[offset + 2]} << 8 | std::uint64_t{mac[offset + 3]};
  std::uint64_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;

  std::string code = std::to_string(binary % modulus);
  // Left-pads with zeros: 42 with 6 digits becomes "000042".
  code.insert(0, digits - code.size(), '0');
  return code;
}

std::int64_t step_at(std::int64_t unix_seconds, int period) {
  if (period <= 0) throw std::invalid_argument("TOTP period must be positive");
  std::int64_t step = unix_seconds / period;
  // Floor division for negative times: -1 with a period of 30 gives step -1, not 0.
  if (unix_seconds % period != 0 && unix_seconds < 0) --step;
  return step;
}

std::optional<std::int64_t> verify(std::span<const unsigned char> key, std::string_view code,
                                   std::int64_t unix_seconds, std::int64_t last_used_step, int drift, int digits) {
  check_digits(digits);
  if (drift < 0 || drift > kMaxDrift) throw std::invalid_argument("TOTP drift must be 0..10");
  // A wrong length or a non-digit character fails before any HMAC is computed.
  if (code.size() != static_cast<std::size_t>(digits)) return std::nullopt;
  for (const char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
  }

  // Every step in the window is computed and compared, so timing does not reveal which one
  // matched. On a (rare) match in two steps the later one wins, which burns both.
  const std::int64_t now = step_at(unix_seconds, kPeriod);
  std::optional<std::int64_t> matched;
  for (std::int64_t step = now - drift; step <= now + drift; ++step) {
    // Steps before the epoch are skipped, since the counter is unsigned.
    if (step < 0) continue;
    const std::string expected = hotp(key, static_cast<std::uint64_t>(step), digits);
    const bool equal = CRYPTO_memcmp(expected.data(), code.data(), expected.size()) == 0;
    // The caller stores the returned step as last_used_step, so a later code for that step or an
    // earlier one is refused.
    if (equal && step > last_used_step) matched = step;
  }
  return matched;
}

std::string provisioning_uri(std::string_view issuer, std::string_view account, std::string_view secret_base32) {
  std::string uri = "otpauth://totp/";
  if (!issuer.empty()) uri += percent_encode(issuer) + ':';
  uri += percent_encode(account);
  uri += "?secret=" + percent_encode(secret_base32);
  if (!issuer.empty()) uri += "&issuer=" + percent_encode(issuer);
  // The URI always advertises SHA1, 6 digits and a 30-second period.
  uri += "&algorithm=SHA1&digits=6&period=30";
  return uri;
}

}  // namespace keldra::totp
