// flashread: reads the phone's flash through its boot ROM (read only).
#include <string>
#include <vector>

#include "core/platform.hpp"
#include "core/trace_port.hpp"
#include "flashread/flashread_run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    dl::trace_from_environment("flashread");
    const int code = dl::run_flashread(args, dl::system_console());
    dl::trace_finish(dl::system_console());
    return code;
}
