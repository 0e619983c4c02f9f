/*
 * Exercises the keldra::totp functions: hotp and step_at against fixed vectors for three hash
 * algorithms, base32 round trips and rejections, verify's drift window and replay rule, and
 * provisioning_uri's percent-encoding. The TotpVerifyTest fixture pins the clock at kNow, so codes
 * built by code_at for neighbouring steps can be handed to verify, which returns the step it
 * accepted or nullopt. bytes() lets the same string seeds feed both hotp and verify.
 */
#include "core/totp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace totp = keldra::totp;

// A view over the string's own storage, not a copy, so the span is valid only while s is; the
// constants and literals passed here outlive every use.
std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// RFC 6238 Appendix B seeds: ASCII digits repeated to each hash's output length.
constexpr std::string_view kSeed20 = "12345678901234567890";
constexpr std::string_view kSeed32 = "12345678901234567890123456789012";
constexpr std::string_view kSeed64 = "1234567890123456789012345678901234567890123456789012345678901234";

TEST(TotpTest, Rfc6238Vectors) {
  struct Case {
    std::int64_t time;
    std::int64_t step;
    const char* sha1;
    const char* sha256;
    const char* sha512;
  };
  // Each step is time floored by the 30-second default period: 59/30 gives 1, and 1111111109/30 =
  // 37037036.97 gives 37037036 = 0x23523EC; 20000000000 needs the 64-bit time.
  const Case cases[] = {
      {59, 0x1, "94287082", "46119246", "90693936"},
      {1111111109, 0x23523EC, "07081804", "68084774", "25091201"},
      {1111111111, 0x23523ED, "14050471", "67062674", "99943326"},
      {1234567890, 0x273EF07, "89005924", "91819424", "93441116"},
      {2000000000, 0x3F940AA, "69279037", "90698825", "38618901"},
      {20000000000, 0x27BC86AA, "65353130", "77737706", "47863826"},
  };
  for (const auto& c : cases) {
    const std::int64_t step = totp::step_at(c.time);
    // ASSERT ends the test on a wrong step, so no hash is checked against a counter that was
    // already wrong.
    ASSERT_EQ(step, c.step) << c.time;
    const auto counter = static_cast<std::uint64_t>(step);
    EXPECT_EQ(totp::hotp(bytes(kSeed20), counter, 8, totp::Algorithm::kSha1), c.sha1) << c.time;
    EXPECT_EQ(totp::hotp(bytes(kSeed32), counter, 8, totp::Algorithm::kSha256), c.sha256) << c.time;
    EXPECT_EQ(totp::hotp(bytes(kSeed64), counter, 8, totp::Algorithm::kSha512), c.sha512) << c.time;
  }
}

TEST(TotpTest, Rfc4226HotpVectors) {
  const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                            "254676", "287922", "162583", "399871", "520489"};
  for (std::uint64_t counter = 0; counter < std::size(expected); ++counter) {
    // The two-argument call must yield these six-digit codes, so its defaults have to match the
    // SHA-1, six-digit vectors.
    EXPECT_EQ(totp::hotp(bytes(kSeed20), counter), expected[counter]) << counter;
  }
  // Five and eleven digits are refused, which pins the accepted range to start at six and end at
  // ten.
  EXPECT_THROW(totp::hotp(bytes(kSeed20), 0, 5), std::invalid_argument);
  EXPECT_THROW(totp::hotp(bytes(kSeed20), 0, 11), std::invalid_argument);
}

// C++ division truncates toward zero, so -1/30 would be 0; the expected -1, -1 and -2 require
// step_at to floor toward negative infinity.
TEST(TotpTest, StepAtFloorsAndRejectsBadPeriod) {
  EXPECT_EQ(totp::step_at(0), 0);
  EXPECT_EQ(totp::step_at(29), 0);
  EXPECT_EQ(totp::step_at(30), 1);
  EXPECT_EQ(totp::step_at(-1), -1);
  EXPECT_EQ(totp::step_at(-30), -1);
  EXPECT_EQ(totp::step_at(-31), -2);
  EXPECT_EQ(totp::step_at(119, 60), 1);
  EXPECT_THROW(totp::step_at(10, 0), std::invalid_argument);
}

TEST(TotpTest, Base32) {
  // RFC 4648 section 10, without padding.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},           {"f", "MY"},           {"fo", "MZXQ"},         {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(totp::base32_encode(bytes(plain)), encoded);
    const auto decoded = totp::base32_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }

  // Bytes run from 255 down to 0, so every byte value appears; lengths 0, 7, ..., 252 step by 7,
  // which is 2 mod 5, so all five possible tail lengths of a base32 group are covered.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(255 - i);
  for (std::size_t n = 0; n <= all.size(); n += 7) {
    const std::span<const unsigned char> part(all.data(), n);
    const auto decoded = totp::base32_decode(totp::base32_encode(part));
    ASSERT_TRUE(decoded.has_value()) << n;
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end())) << n;
  }

  // How people paste secrets: lower case, grouped, padded.
  const auto loose = totp::base32_decode(" mzxw 6ytb\toi====== ");
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(std::string(loose->begin(), loose->end()), "foobar");

  // '1' and '8' are outside the alphabet, '-' is not a skipped separator, 1, 3 and 6 characters
  // leave bits that cannot end a byte, and the last ends in a multi-byte UTF-8 letter.
  for (const char* bad : {"MZXW1", "MZXW8", "MZX-W6", "M", "MZX", "MZXW6Y", "MZXW6\xC3\xA9"}) {
    EXPECT_FALSE(totp::base32_decode(bad).has_value()) << bad;
  }
}

class TotpVerifyTest : public ::testing::Test {
 protected:
  // step_at(1111111111) is 37037037, so step_ - 1 and step_ + 1 are the vector's neighbouring
  // counters.
  static constexpr std::int64_t kNow = 1111111111;
  const std::int64_t step_ = totp::step_at(kNow);
  std::string code_at(std::int64_t step) const { return totp::hotp(bytes(kSeed20), static_cast<std::uint64_t>(step)); }
  std::optional<std::int64_t> verify(std::string_view code, std::int64_t last_used = -1, int drift = 1) const {
    return totp::verify(bytes(kSeed20), code, kNow, last_used, drift);
  }
};

// With drift d, verify accepts codes from step_ - d through step_ + d and returns the matched
// step, not the current one; a negative drift throws.
TEST_F(TotpVerifyTest, AcceptsOneStepOfDriftAndRefusesTwo) {
  EXPECT_EQ(verify(code_at(step_)), step_);
  EXPECT_EQ(verify(code_at(step_ - 1)), step_ - 1);
  EXPECT_EQ(verify(code_at(step_ + 1)), step_ + 1);
  EXPECT_EQ(verify(code_at(step_ - 2)), std::nullopt);
  EXPECT_EQ(verify(code_at(step_ + 2)), std::nullopt);
  EXPECT_EQ(verify(code_at(step_ - 1), -1, 0), std::nullopt);
  EXPECT_EQ(verify(code_at(step_ - 2), -1, 2), step_ - 2);
  EXPECT_THROW(verify(code_at(step_), -1, -1), std::invalid_argument);
}

TEST_F(TotpVerifyTest, RefusesReplayedOrOlderSteps) {
  // The returned step is what a caller stores and passes back as last_used; a later call then
  // accepts only steps above it.
  const auto used = verify(code_at(step_));
  ASSERT_EQ(used, step_);
  EXPECT_EQ(verify(code_at(step_), *used), std::nullopt);
  // An older code that is still inside the window cannot follow a newer one.
  EXPECT_EQ(verify(code_at(step_ - 1), *used), std::nullopt);
  EXPECT_EQ(verify(code_at(step_ + 1), *used), step_ + 1);
}

TEST_F(TotpVerifyTest, RefusesMalformedCodes) {
  const std::string good = code_at(step_);
  // Each input is close to a valid code but breaks the exact six-ASCII-digit form; the sign, space
  // and trailing NUL cases are ones a lenient integer parse or C-string compare would let through.
  const std::string malformed[] = {
      "", good.substr(0, 5), good + "0", " " + good, good + " ", good.substr(0, 5) + "a", "+" + good.substr(1),
      "-" + good.substr(1), good.substr(0, 3) + " " + good.substr(4), std::string(good.data(), 5) + '\0',
  };
  for (const auto& code : malformed) EXPECT_EQ(verify(code), std::nullopt) << '"' << code << '"';
  // A well-formed but wrong code.
  std::string wrong = good;
  // Bumps the first digit, wrapping '9' to '0', so the code stays six digits and is refused for
  // its value alone.
  wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
  EXPECT_EQ(verify(wrong), std::nullopt);
}

// The label is issuer:account with each part percent-encoded, the issuer repeats in the query, and
// algorithm, digits and period are fixed at SHA1, 6 and 30.
TEST(TotpTest, ProvisioningUriEncodesLabelAndValues) {
  EXPECT_EQ(totp::provisioning_uri("Keldra Co", "ana@example.com", "JBFHX9CSUMMI2IFV"),
            "otpauth://totp/Keldra%20Co:ana%40example.com?secret=JBFHX9CSUMMI2IFV&issuer=Keldra%20Co"
            "&algorithm=SHA1&digits=6&period=30");
  // Separators inside the parts must not split the label or the query.
  EXPECT_EQ(totp::provisioning_uri("A:B&c=d", "jos\xC3\xA9/x?y#z", "ABC"),
            "otpauth://totp/A%3AB%26c%3Dd:jos%C3%A9%2Fx%3Fy%23z?secret=ABC&issuer=A%3AB%26c%3Dd"
            "&algorithm=SHA1&digits=6&period=30");
  // Hyphen, underscore, dot and tilde are left unencoded.
  EXPECT_EQ(totp::provisioning_uri("x", "a-b_c.d~e", "ABC"),
            "otpauth://totp/x:a-b_c.d~e?secret=ABC&issuer=x&algorithm=SHA1&digits=6&period=30");
}

}  // namespace
