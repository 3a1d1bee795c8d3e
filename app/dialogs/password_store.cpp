/*
 * Checks and changes the operator password in a settings file using libsodium's Argon2id string
 * hashes. Accepts and NeedsMasterPassword reopen the file at Path() on each call, so they see its
 * latest contents. Change first passes the current password through Accepts, then hashes the new
 * one at the store's cost and writes only the hash key. Hash and Accepts return early when
 * SodiumReady reports that sodium_init failed.
 */
#include "app/dialogs/password_store.h"

#include <sodium.h>

#include <utility>

#include "app/config/settings_file.h"

namespace {

bool SodiumReady() {
  // The static is initialised once, thread-safely under C++ rules, so sodium_init runs at most
  // once per process and a failure stays cached for every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Exact comparison that takes the same time wherever the texts differ.
bool SameText(const std::string& a, const std::string& b) {
  // Texts of different lengths return at once, so only the length, never the content, changes the
  // time taken.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool MatchesHash(const std::string& hash, const std::string& password) {
  // An empty hash (key absent) never matches, so an unset master password opens nothing; a text of
  // crypto_pwhash_STRBYTES bytes or more is refused before crypto_pwhash_str_verify, which expects
  // a NUL-terminated string shorter than that.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

bool PasswordStore::HoldsOldPassword(const SettingsFile& file) {
  return !file.GetString(kPasswordSection, kOldPasswordKey, "").empty();
}

bool PasswordStore::NeedsMasterPassword() const {
  const SettingsFile file(Path());
  return file.GetString(kPasswordSection, kPasswordHashKey, "").empty() && HoldsOldPassword(file);
}

PasswordStore::Cost PasswordStore::InteractiveCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordStore::Cost PasswordStore::LowCost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

PasswordStore::PasswordStore(std::string settingsPath, Cost cost) : m_path(std::move(settingsPath)), m_cost(cost) {}

// Evaluated on every call, so a store built with an empty path follows whatever GetProfilePath
// returns at that moment.
std::string PasswordStore::Path() const { return m_path.empty() ? GetProfilePath() : m_path; }

std::string PasswordStore::Hash(const std::string& password) const {
  if (!SodiumReady()) return {};
  // crypto_pwhash_str writes a NUL-terminated string into out, and the return builds the
  // std::string up to that NUL.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), m_cost.opsLimit, m_cost.memLimit) != 0) return {};
  return out;
}

bool PasswordStore::Accepts(const std::string& entered) const {
  // Overlong entries are refused before the file is read or any hash is run, so a long text never
  // costs an Argon2 computation.
  if (!SodiumReady() || entered.size() > kMaxPasswordLength) return false;
  const SettingsFile file(Path());
  const std::string stored = file.GetString(kPasswordSection, kPasswordHashKey, "");
  bool accepted = false;
  // A stored hash decides alone; without one, the default password applies only when no old
  // scrambled password is present; the master hash is tried last in every case. A file holding
  // only "Current Password" therefore accepts nothing but the master password.
  if (!stored.empty())
    accepted = MatchesHash(stored, entered);
  else if (!HoldsOldPassword(file))  // a bench that had set a password never falls back to the default
    accepted = SameText(entered, file.GetString(kPasswordSection, kDefaultPasswordKey, kDefaultPassword));
  if (!accepted) accepted = MatchesHash(file.GetString(kPasswordSection, kMasterPasswordHashKey, ""), entered);
  return accepted;
}

PasswordStore::ChangeResult PasswordStore::Change(const std::string& current, const std::string& newText,
                                                  const std::string& confirm) {
  // The checks run in this order, so a wrong current password is reported before any fault in the
  // new text, and an empty but matching pair gives kEmpty rather than kMismatch.
  if (!Accepts(current)) return ChangeResult::kWrongPassword;
  if (newText != confirm) return ChangeResult::kMismatch;
  if (newText.empty()) return ChangeResult::kEmpty;
  if (newText.size() > kMaxPasswordLength) return ChangeResult::kTooLong;
  const std::string hash = Hash(newText);
  if (hash.empty()) return ChangeResult::kFailed;
  // Only the hash key is written; an old "Current Password" stays in the file but no longer
  // matters, because Accepts consults a non-empty hash first. A return of 0 from WriteString
  // counts as a failed write.
  if (SettingsFile(Path()).WriteString(kPasswordSection, kPasswordHashKey, hash) == 0) return ChangeResult::kFailed;
  return ChangeResult::kChanged;
}
