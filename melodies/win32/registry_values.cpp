#include "win32/registry_values.hpp"

namespace melodies::win32 {

namespace {

std::string str(std::string_view s) { return std::string(s); }

}  // namespace

std::optional<std::int32_t> RegistryValues::readInt32(std::string_view name) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG rc = RegQueryValueExA(key, str(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool RegistryValues::writeInt32(std::string_view name, std::int32_t value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD v = static_cast<DWORD>(value);
    const LONG rc = RegSetValueExA(key, str(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace melodies::win32
