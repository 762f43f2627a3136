/*
 * Reads and writes REG_DWORD values under one registry key, opening the key anew for each call
 * through Key, which closes it on every return path.
 */
#include "win32/registry_values.hpp"

namespace melodies::win32 {

namespace {

std::string str(std::string_view s) { return std::string(s); }

// An open registry key with one owner: closed when it goes, never copied.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    Key& operator=(Key&& other) noexcept {
        if (this != &other) {
            if (key_) RegCloseKey(key_);
            key_ = other.key_;
            other.key_ = nullptr;
        }
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Opens (or creates) root\\subkey with `access`; false when it cannot.
    bool create(HKEY root, const std::string& subkey, REGSAM access) {
        *this = Key();
        return RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

std::optional<std::int32_t> RegistryValues::readInt32(std::string_view name) {
    Key key;
    // Opening also creates the key when it is missing; a key that cannot be opened reads as
    // absent.
    if (!key.create(root_, subkey_, KEY_QUERY_VALUE | KEY_SET_VALUE)) return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG rc =
        RegQueryValueExA(key.get(), str(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A value of another type, or one not four bytes long, reads as absent too.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool RegistryValues::writeInt32(std::string_view name, std::int32_t value) {
    Key key;
    if (!key.create(root_, subkey_, KEY_SET_VALUE)) return false;
    // The bits are kept, so -1 is stored as 0xFFFFFFFF and readInt32 turns it back into -1.
    const DWORD v = static_cast<DWORD>(value);
    const LONG rc =
        RegSetValueExA(key.get(), str(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    return rc == ERROR_SUCCESS;
}

}  // namespace melodies::win32
