#pragma once

#include <QString>

#include <optional>

namespace lumenbox {

// The desktop's secret store (the Secret Service of GNOME Keyring, KWallet), reached
// through QtKeychain. Every call waits for the store's answer, at most
// kSecretStoreTimeout, and may be made from any thread: the store's jobs all run on
// one thread of their own with its own event loop. A store that does not answer in
// time, or none at all, counts as absent. Values are never logged.
class SecretStore
{
public:
    // True when the store took the value.
    static bool write(const QString &key, const QString &value);
    // The value; none when the store has no entry for the key or does not answer.
    static std::optional<QString> read(const QString &key);
    // True when the entry is gone (or was never there).
    static bool remove(const QString &key);
};

} // namespace lumenbox
