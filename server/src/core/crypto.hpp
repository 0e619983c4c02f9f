#pragma once
// Small wrappers over libsodium: randomness, hashes, password hashing and the server's
// secret box for stored secrets. Nothing here keeps state except the key passed in.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::crypto {

void init();  // once at start-up; throws when the library cannot initialise

std::vector<unsigned char> random_bytes(std::size_t n);
// Uniform in [0, upper), without modulo bias.
std::size_t random_below(std::size_t upper);
// 256 random bits as 64 hex characters: bearer tokens.
std::string random_token();
// A password made of unambiguous letters and digits.
std::string random_password(std::size_t length = 20);

std::string sha256_hex(std::string_view data);
// HMAC-SHA-256 of `data` under a 32-byte key, as 64 hex characters.
std::string hmac_sha256_hex(const std::array<unsigned char, 32>& key, std::string_view data);
bool equal_constant_time(std::string_view a, std::string_view b);

// Argon2id (interactive limits), self-describing encoded string.
std::string hash_password(std::string_view password);
bool verify_password(std::string_view encoded, std::string_view password);

// Authenticated encryption of stored secrets with the server key (XSalsa20-Poly1305).
class SecretBox {
 public:
  static constexpr std::size_t kKeySize = 32;
  explicit SecretBox(std::array<unsigned char, kKeySize> key) : key_(key) {}
  // base64 of nonce || ciphertext
  std::string seal(std::string_view plaintext) const;
  std::optional<std::string> open(std::string_view sealed) const;
  // A key for another use (`purpose` names it), derived from the server key: it lives and travels
  // with the server key and is never stored anywhere else.
  std::array<unsigned char, kKeySize> derive_key(std::string_view purpose) const;

  // Reads a 32-byte key (raw, or 64 hex characters) from `path`; creates one with mode 0600
  // when `create` is set and the file does not exist.
  static SecretBox from_file(const std::string& path, bool create);

 private:
  std::array<unsigned char, kKeySize> key_;
};

}  // namespace keldra::crypto
