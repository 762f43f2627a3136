// download: writes binary images into a phone's flash over a serial port, or
// checks images already there.
#include <string>
#include <vector>

#include "core/download_run.hpp"
#include "os/os_services.hpp"
#include "core/report.hpp"
#include "core/trace_port.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    dl::use_services(dl::os_services());
    dl::trace_from_environment("download");
    const int code = dl::run_download(args, dl::system_console(), dl::report_path());
    dl::trace_finish(dl::system_console());
    return code;
}
