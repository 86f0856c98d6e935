// Password hashes: what matches, and stored texts that must match nothing.
#include <gtest/gtest.h>

#include "platform/net/Credentials.h"

namespace {

constexpr int kFew = 1000;  // iterations: enough to test the form, quick to run

TEST(Credentials, AHashMatchesItsPasswordOnly) {
  const std::string hash = net::HashPassword("s3cret pass", kFew);
  struct Case {
    const char* password;
    bool matches;
  } cases[] = {
      {"s3cret pass", true},  {"s3cret pass ", false}, {"S3cret pass", false},
      {"s3cret pas", false},  {"", false},             {"s3cret pass\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(net::VerifyPassword(c.password, hash), c.matches) << "[" << c.password << "]";
}

TEST(Credentials, EveryHashHasItsOwnSaltAndKeepsItsIterations) {
  const std::string a = net::HashPassword("same", kFew), b = net::HashPassword("same", kFew);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("pbkdf2-sha512$1000$", 0), 0u) << a;
  EXPECT_TRUE(net::VerifyPassword("same", a));
  EXPECT_TRUE(net::VerifyPassword("same", b));
  // An empty password is a password like any other for the hash itself.
  EXPECT_TRUE(net::VerifyPassword("", net::HashPassword("", kFew)));
}

TEST(Credentials, DamagedOrForeignStoredTextsMatchNothing) {
  const std::string good = net::HashPassword("pw", kFew);
  const size_t last = good.rfind('$');
  std::string flipped = good;
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  const std::string cases[] = {
      "",                                                    // unknown user
      "pw",                                                  // a password kept in clear
      "pbkdf2-sha256" + good.substr(good.find('$')),         // another scheme
      "pbkdf2-sha512$0" + good.substr(good.find('$', 14)),   // no iterations
      "pbkdf2-sha512$99999999" + good.substr(good.find('$', 14)),  // beyond the bound: refused, not run
      "pbkdf2-sha512$-5" + good.substr(good.find('$', 14)),
      good.substr(0, last + 1),                              // no hash
      good.substr(0, good.size() - 1),                       // odd hex
      good.substr(0, last + 1) + "zz" + good.substr(last + 3),
      flipped,
  };
  for (const std::string& stored : cases) EXPECT_FALSE(net::VerifyPassword("pw", stored)) << stored;
  EXPECT_TRUE(net::VerifyPassword("pw", good));
}

}  // namespace
