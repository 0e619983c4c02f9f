/*
 * Wraps libsodium for the server: random bytes, tokens and passwords, SHA-256 and HMAC digests as
 * hex, Argon2id password hashes, and a SecretBox that seals stored secrets under the server key.
 * init must succeed before any other function here, as libsodium requires. A SecretBox comes from
 * from_file, which reads or creates the key file. seal and open are inverses over base64 text, and
 * derive_key turns the one key into a separate key for each purpose by HMAC.
 */
#include "core/crypto.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace keldra::crypto {

void init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium initialisation failed");
}

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> out(n);
  randombytes_buf(out.data(), n);
  return out;
}

// The bound is narrowed to the 32 bits that randombytes_uniform takes.
std::size_t random_below(std::size_t upper) { return randombytes_uniform(static_cast<std::uint32_t>(upper)); }

std::string random_token() {
  auto bytes = random_bytes(32);
  std::string hex(64, '\0');
  // The size passed includes one byte for the terminator, which lands on the std::string's own
  // terminating character, so the string keeps exactly 64 characters.
  sodium_bin2hex(hex.data(), hex.size() + 1, bytes.data(), bytes.size());
  return hex;
}

std::string random_password(std::size_t length) {
  // The letters I, O and l and the digits 0 and 1 are left out, so a printed password cannot be
  // misread.
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out += kAlphabet[random_below(kAlphabet.size())];
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string hmac_sha256_hex(const std::array<unsigned char, 32>& key, std::string_view data) {
  static_assert(crypto_auth_hmacsha256_KEYBYTES == 32);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.data());
  char hex[crypto_auth_hmacsha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return hex;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // Only the length comparison returns early, so timing reveals the length but not where the
  // contents differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  // The encoded result carries the algorithm, limits and salt, so verify_password needs nothing
  // else; a fresh salt makes two hashes of one password differ.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verify_password(std::string_view encoded, std::string_view password) {
  // The copy supplies the terminating NUL that crypto_pwhash_str_verify expects.
  std::string enc(encoded);
  return crypto_pwhash_str_verify(enc.c_str(), password.data(), password.size()) == 0;
}

std::string SecretBox::seal(std::string_view plaintext) const {
  // One buffer holds the nonce, followed by the MAC and ciphertext that crypto_secretbox_easy
  // writes after it.
  std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size());
  // A fresh random nonce on each call means sealing the same text twice gives different results.
  randombytes_buf(buf.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        plaintext.size(), buf.data(), key_.data());
  std::string b64(sodium_base64_ENCODED_LEN(buf.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), buf.data(), buf.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminator; resizing to strlen drops it.
  b64.resize(std::strlen(b64.c_str()));
  return b64;
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
  // Decoded base64 is always shorter than its text, so sealed.size() bytes suffice.
  std::vector<unsigned char> buf(sealed.size());
  std::size_t len = 0;
  if (sodium_base642bin(buf.data(), buf.size(), sealed.data(), sealed.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Anything shorter than a nonce plus a MAC cannot be a sealed value, and checking first keeps
  // the size arithmetic below from wrapping.
  if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  std::string out(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // A wrong key, altered bytes or a truncated text fail authentication and give nullopt; no
  // partial plaintext is returned.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), buf.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, buf.data(), key_.data()) != 0)
    return std::nullopt;
  return out;
}

std::array<unsigned char, SecretBox::kKeySize> SecretBox::derive_key(std::string_view purpose) const {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  // The purpose string is the HMAC message and the server key is the HMAC key, so each purpose
  // gets its own key and the same purpose always gets the same one.
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size(), key_.data());
  std::array<unsigned char, kKeySize> out{};
  std::copy(mac, mac + kKeySize, out.begin());
  // The stack copy is wiped; the returned array is the caller's to handle.
  sodium_memzero(mac, sizeof mac);
  return out;
}

SecretBox SecretBox::from_file(const std::string& path, bool create) {
  std::array<unsigned char, kKeySize> key{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (!create) throw std::runtime_error("secret key file not readable: " + path);
    randombytes_buf(key.data(), key.size());
    char hex[kKeySize * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
    // O_EXCL makes creation fail, rather than overwrite, if the file appeared after the read
    // attempt; mode 0600 leaves it readable by its owner only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("cannot create secret key file: " + path);
    std::string text = std::string(hex) + "\n";
    // A short write counts as failure, and the fresh key is then not returned.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write secret key file: " + path);
    return SecretBox(key);
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r' || data.back() == ' ')) data.pop_back();
  if (data.size() == kKeySize * 2) {
    std::size_t len = 0;
    // Both the call's success and the decoded length must hold; 64 characters that are not all hex
    // fall through to the error.
    if (sodium_hex2bin(key.data(), key.size(), data.data(), data.size(), nullptr, &len, nullptr) == 0 &&
        len == kKeySize)
      return SecretBox(key);
  }
  if (data.size() == kKeySize) {
    std::copy(data.begin(), data.end(), key.begin());
    return SecretBox(key);
  }
  throw std::runtime_error("secret key file must hold 32 bytes or 64 hex characters: " + path);
}

}  // namespace keldra::crypto
