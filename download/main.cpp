// download: writes binary images into a phone's flash over a serial port, or
// checks images already there.
#include <string>
#include <vector>

#include "core/download_run.hpp"
#include "core/platform.hpp"
#include "core/report.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return dl::run_download(args, dl::system_console(), dl::report_path());
}
