#pragma once
// Passwords as the server keeps them: salted PBKDF2-HMAC-SHA512 hashes,
// stored as one text "pbkdf2-sha512$ITERATIONS$SALT$HASH" (salt and hash in
// lower-case hex). The hashing is OpenSSL's.

#include <string>
#include <string_view>

namespace net {

// The user name a login names, as both the lock on wrong passwords and the
// account lookup take it: blanks around it dropped. False (name empty) for a
// name that holds a control character anywhere (below 0x20, or DEL): no
// account has one, and such a name is refused before anything else.
bool NormalUserName(std::string_view given, std::string& name);

// The iterations a new hash takes; a hash keeps its own count.
inline constexpr int kPasswordIterations = 210000;

// A new hash of the password with a fresh random salt. ESocketError when
// the system has no random bytes to give.
std::string HashPassword(const std::string& password, int iterations = kPasswordIterations);

// Whether the password matches the stored hash. A stored text that is empty
// or not a hash of this form matches nothing, yet costs as much as a real
// check (a dummy hash is computed), so that an unknown user cannot be told
// from a wrong password by the time the answer takes.
bool VerifyPassword(const std::string& password, const std::string& stored);

// One line of standard input without its line end; when it is a terminal
// the prompt goes to stderr first and the line is not echoed.
std::string ReadSecretLine(const std::string& prompt);

}  // namespace net
