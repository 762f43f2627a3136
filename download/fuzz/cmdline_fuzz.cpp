// libFuzzer target: the download tool's command line. The input is the
// argument list, arguments separated by NUL bytes. Whatever it holds, the
// parser either refuses it or gives options the run can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bootrom.hpp"
#include "core/options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    for (const std::string& a : args) {
        dl::FileArg file;
        if (dl::parse_file_argument(a, file) && file.name.size() > a.size()) std::abort();
    }
    dl::Options o;
    if (!dl::parse_command_line(args, o)) return 0;
    if (o.files.size() > static_cast<std::size_t>(dl::kMaxFiles)) std::abort();
    (void)dl::loader_name(o);
    (void)o.mode();
    return 0;
}
