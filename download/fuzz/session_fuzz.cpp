// libFuzzer target: a whole run of the download tool against a phone whose
// replies are the input (see scripted_line.hpp): the boot ROM handshake,
// the loader upload and its acknowledgements, the loader's reply lines and
// their parser, checksum and CRC replies, image headers. The first byte
// picks the command line. Any reply either carries the run on or ends it
// with a message and exit code 1; nothing else may happen.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/download_run.hpp"
#include "core/run_state.hpp"
#include "scripted_line.hpp"

namespace {

struct Files {
    std::string folder, data, blank;
    Files() {
        char pattern[] = "/tmp/dlfuzzXXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        folder = std::string(pattern) + "/";
        // A small loader (three data records and a start record), a data
        // file of two blocks and a bit, and one of blank flash.
        write(folder + "loader.s37",
              "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n"
              "S11300100002000800082629001853812341001813\r\nS9030000FC\r\n");
        std::string bytes;
        for (int i = 0; i < 2049; ++i) bytes += static_cast<char>(i * 7 + 1);
        data = "data.bin";
        write(folder + data, bytes);
        blank = "blank.bin";
        write(folder + blank, std::string(1500, '\xFF'));
        dlfuzz::set_loader_folder(folder);
        // File arguments beginning with '/' would read as options: the run
        // takes its files from the working folder.
        if (chdir(folder.c_str()) != 0) std::abort();
    }
    static void write(const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
    }
};

// Keeps the tool's output to itself; with FUZZ_VERBOSE set (to look at a
// seed or a finding) it goes to standard error.
class Quiet final : public dl::Console {
public:
    void write(const char* text, std::size_t n) override {
        if (verbose) std::fwrite(text, 1, n, stderr);
    }
    bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    int poll_key() override { return -1; }
    bool read_line(std::string&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Files files;
    if (size == 0) return 0;
    const std::string at = files.data + ":0x1400000";
    std::vector<std::string> args{at, "/c:0", "/f:loader.s37", "/l", "/2"};
    switch (data[0] % 8) {
    case 1: args.push_back("/s:460"); break;
    case 2: args.push_back("/v"); break;
    case 3: args.push_back("/i"); break;
    case 4: args = {at, files.blank + ":0x2000000", "/c:7", "/f:loader.s37", "/l"}; break;
    case 5: args = {files.blank + ":0x3000000", "/c:1", "/f:loader.s37", "/l", "/i"}; break;
    case 6: args.push_back("/s:230"); break;
    case 7: args = {at, "/d", "/f:loader.s37", "/l"}; break;
    default: break;
    }
    // The high bit: a check of the flash before any erase.
    if (data[0] & 0x80) args.push_back("/k:" + files.data + ":0x1400000");
    dlfuzz::script_line(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    Quiet console;
    const int code = dl::run_download(args, console, "/dev/null");
    if (console.verbose) std::fprintf(stderr, "\nexit code %d\n", code);
    if (code < 0 || code > 3) std::abort();
    return 0;
}
