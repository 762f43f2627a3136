// The program's registry key through the registry API.
#pragma once

#include <windows.h>

#include <string>

#include "model/platform.hpp"

namespace melodies::win32 {

// REG_DWORD values under one key, opened (created when missing) per call.
class RegistryValues : public MachineValues {
public:
    explicit RegistryValues(HKEY root = HKEY_LOCAL_MACHINE,
                            std::string subkey = "SOFTWARE\\QxSoft\\C100")
        : root_(root), subkey_(std::move(subkey)) {}
    std::optional<std::int32_t> readInt32(std::string_view name) override;
    bool writeInt32(std::string_view name, std::int32_t value) override;

private:
    HKEY root_;
    std::string subkey_;
};

}  // namespace melodies::win32
