// flashread: reads the phone's flash through its boot ROM (read only).
#include <string>
#include <vector>

#include "os/os_services.hpp"
#include "core/trace_port.hpp"
#include "flashread/flashread_run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    dl::use_services(dl::os_services());
    dl::trace_from_environment("flashread");
    const int code = dl::run_flashread(args, dl::system_console());
    dl::trace_finish(dl::system_console());
    return code;
}
