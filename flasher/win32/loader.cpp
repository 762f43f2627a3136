#include "loader.hpp"

#include "flasher/cmdline.hpp"
#include "flasher/loaderfile.hpp"
#include "staging.hpp"

namespace flasher::win32 {

namespace {

// Far more than 50000 lines of the longest record.
constexpr DWORD kMaxLoaderFile = 16u << 20;

// The file's bytes; false when it is not there or cannot be read whole.
bool readSmallFile(const std::string& path, std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // A file over 16 MiB fails here before any buffer is allocated, so a stray huge file leads to
    // the carried loader.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart <= kMaxLoaderFile;
    if (ok) {
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        // An empty file counts as read; otherwise ReadFile must deliver every byte, so a short
        // read fails.
        ok = bytes.empty() || (ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(h);
    return ok;
}

}  // namespace

std::string programFolder() {
    char path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut, so no folder is returned rather
    // than a wrong one.
    if (n == 0 || n >= sizeof path) return {};
    std::string folder(path, n);
    const std::size_t slash = folder.find_last_of("\\/");
    // The slash is kept, so a file name can be appended directly.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

RunLoader chooseLoader(HMODULE module) {
    RunLoader loader;
    const std::string folder = programFolder();
    const std::string path = folder + kLoaderName;
    if (!folder.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::string bytes;
        if (readSmallFile(path, bytes)) {
            if (auto checked = checkLoaderFile(bytes)) {
                loader.text = std::move(checked->text);
                loader.standIn = checked->standIn;
                loader.source = RunLoader::Source::beside;
                return loader;
            }
        }
        // Reached when the file exists but cannot be read or fails the check; a missing file
        // leaves the source as carried.
        loader.source = RunLoader::Source::besideInvalid;
    }
    const std::string_view carried = resourceBytes(module, MAKEINTRESOURCEA(10), "FLASHER");
    loader.text.assign(carried);
    // The carried text is used even when it fails the check; only standIn then stays false.
    if (auto checked = checkLoaderFile(carried)) loader.standIn = checked->standIn;
    return loader;
}

std::string RunLoader::status(bool english) const {
    switch (source) {
    case Source::beside:
        if (standIn)
            return english ? "Loader: 1000k_cs0.s37 beside the program (stand-in)"
                           : "Загрузчик: 1000k_cs0.s37 рядом с программой (заглушка)";
        return english ? "Loader: 1000k_cs0.s37 beside the program" : "Загрузчик: 1000k_cs0.s37 рядом с программой";
    case Source::besideInvalid:
        return english ? "Loader: inside flasher.dll (1000k_cs0.s37 here is invalid)"
                       : "Загрузчик: из flasher.dll (1000k_cs0.s37 здесь неверен)";
    case Source::carried:
        break;
    }
    if (standIn) return english ? "Loader: the stand-in inside flasher.dll" : "Загрузчик: заглушка из flasher.dll";
    return english ? "Loader: inside flasher.dll" : "Загрузчик: из flasher.dll";
}

}  // namespace flasher::win32
