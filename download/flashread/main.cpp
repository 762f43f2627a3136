// flashread: reads the phone's flash through its boot ROM (read only).
#include <string>
#include <vector>

#include "core/platform.hpp"
#include "flashread/flashread_run.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return dl::run_flashread(args, dl::system_console());
}
