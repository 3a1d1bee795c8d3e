// The operator password that guards the SETUP and OPTION buttons, kept in the main
// settings file as a salted slow hash (libsodium's crypto_pwhash_str, Argon2id) under
// [PASS] "Password Hash". Until a password is set, the installation's default password
// applies: [PASS] "Default Password", "7381" when that key is missing. A master password
// may be configured as a hash of the same form under [PASS] "Master Password Hash"; it is
// accepted in place of the operator password and never changed here.
//
// A settings file from the older program keeps its password scrambled under [PASS]
// "Current Password", in a form this program cannot read. While that key is present and
// no hash is stored, the default password is refused: only the master password opens,
// and the operator then sets a new password (stored as a hash, which wins from then on).
//
// Neither password is written or kept in the clear; the hash cannot be turned back into
// the password. No widget here: the login dialog asks this class.
#pragma once
#include <cstddef>
#include <string>

class SettingsFile;

inline constexpr const char* kPasswordSection = "PASS";
inline constexpr const char* kPasswordHashKey = "Password Hash";
inline constexpr const char* kDefaultPasswordKey = "Default Password";
inline constexpr const char* kMasterPasswordHashKey = "Master Password Hash";
inline constexpr const char* kOldPasswordKey = "Current Password";
inline constexpr const char* kDefaultPassword = "7381";
inline constexpr size_t kMaxPasswordLength = 16;

class PasswordStore {
 public:
  // Cost of the hash: the interactive limits of libsodium by default.
  struct Cost {
    unsigned long long opsLimit;
    size_t memLimit;
  };
  static Cost InteractiveCost();
  static Cost LowCost();  // the smallest the hash allows (tests)

  // `settingsPath`: the settings file; empty means the current settings file.
  explicit PasswordStore(std::string settingsPath = {}, Cost cost = InteractiveCost());

  // True when `entered` is the operator password (or, without one, the default password)
  // or the configured master password. The comparison is exact.
  bool Accepts(const std::string& entered) const;

  enum class ChangeResult { kChanged, kWrongPassword, kMismatch, kEmpty, kTooLong, kFailed };
  // Sets a new operator password: `current` must be accepted, `newText` and `confirm`
  // equal, not empty and at most kMaxPasswordLength characters.
  ChangeResult Change(const std::string& current, const std::string& newText, const std::string& confirm);

  // The hash string of `password` at this store's cost (empty on failure).
  std::string Hash(const std::string& password) const;

  // True while the file holds only the old scrambled password: the default does not
  // open, the master password must.
  bool NeedsMasterPassword() const;

 private:
  static bool HoldsOldPassword(const SettingsFile& file);
  std::string Path() const;
  std::string m_path;
  Cost m_cost;
};
