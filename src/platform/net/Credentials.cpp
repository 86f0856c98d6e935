/*
 * Creates and checks salted PBKDF2-HMAC-SHA512 password hashes with OpenSSL, normalizes login
 * names, and reads a secret line from standard input. HashPassword draws a 16-byte salt and writes
 * scheme, count, salt and hash as dollar-separated text through Hex. VerifyPassword takes that
 * text apart with Parse and FromHex, derives a hash of the stored length with the stored count,
 * and compares the two in constant time.
 */
#include "platform/net/Credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <vector>

#include "platform/net/Frames.h"

namespace net {
namespace {

constexpr const char* kScheme = "pbkdf2-sha512";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 64;
// A stored count above this is taken for damage, not for a hash.
constexpr long kMaxIterations = 10000000;

// Two lower-case digits per byte, high nibble first: the byte 0xAB becomes "ab".
std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Only lower-case digits are accepted, matching what Hex writes. Empty or odd-length text fails,
// so a stored salt or hash can never be empty.
bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = value(text[i]), low = value(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

std::vector<unsigned char> Derive(const std::string& password, const std::vector<unsigned char>& salt,
                                  int iterations, size_t length) {
  std::vector<unsigned char> out(length);
  // The sizes and count are passed as int, which the iteration cap in Parse and HashPassword keeps
  // within range.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha512(), static_cast<int>(length),
                        out.data()) != 1)
    throw ESocketError("The password cannot be hashed");
  return out;
}

// Parts of a stored hash; false when it is not one.
bool Parse(const std::string& stored, int& iterations, std::vector<unsigned char>& salt,
           std::vector<unsigned char>& hash) {
  size_t a = stored.find('$');
  if (a == std::string::npos || stored.substr(0, a) != kScheme) return false;
  size_t b = stored.find('$', a + 1);
  if (b == std::string::npos) return false;
  size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  std::string count = stored.substr(a + 1, b - a - 1);
  // At most eight digits keeps std::stol far from overflow; the range check below then applies the
  // real cap.
  if (count.empty() || count.size() > 8 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  long n = std::stol(count);
  if (n < 1 || n > kMaxIterations) return false;
  iterations = static_cast<int>(n);
  // The hash is everything after the third '$', so a further '$' there makes FromHex fail.
  return FromHex(stored.substr(b + 1, c - b - 1), salt) && FromHex(stored.substr(c + 1), hash) &&
         hash.size() >= 16 && hash.size() <= 1024;
}

}  // namespace

bool NormalUserName(std::string_view given, std::string& name) {
  name.clear();
  for (char c : given)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  // Example: "  bob " becomes "bob". A name made only of blanks yields an empty name, yet still
  // returns true.
  size_t b = given.find_first_not_of(' '), e = given.find_last_not_of(' ');
  if (b != std::string_view::npos) name = given.substr(b, e - b + 1);
  return true;
}

std::string HashPassword(const std::string& password, int iterations) {
  if (iterations < 1 || iterations > kMaxIterations) throw ESocketError("A password hash takes 1 to 10000000 iterations");
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw ESocketError("The system gives no random bytes for a password salt");
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Hex(salt) + "$" +
         Hex(Derive(password, salt, iterations, kHashBytes));
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
  int iterations = 0;
  std::vector<unsigned char> salt, hash;
  if (!Parse(stored, iterations, salt, hash)) {
    // The same work as a real check, and the same answer as a wrong password.
    Derive(password, std::vector<unsigned char>(kSaltBytes, 0), kPasswordIterations, kHashBytes);
    return false;
  }
  // The derived length follows the stored hash, so stored hashes of any accepted length verify.
  std::vector<unsigned char> derived = Derive(password, salt, iterations, hash.size());
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(derived.data(), hash.data(), hash.size()) == 0;
}

std::string ReadSecretLine(const std::string& prompt) {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    // Echo off before the prompt shows: what is typed once it shows is
    // neither echoed nor flushed away.
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops any input typed before the prompt appears.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Echo was off, so the Enter key left no line break on the screen.
    std::fprintf(stderr, "\n");
  }
  // Strips the carriage return left by input with CRLF line ends.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace net
