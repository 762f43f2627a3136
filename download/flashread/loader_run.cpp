/*
 * Runs the download tool's code in-process for flashread, with a report file in a fresh temporary
 * folder; the report is read back into the result and the folder is removed afterwards.
 * make_temporary_folder supplies that folder, and loader_option turns the loader's path into the
 * /f: option the tool takes.
 */
#include "flashread/loader_run.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/download_run.hpp"
#include "core/serial_port.hpp"
#include "core/services.hpp"

namespace dl {

std::string make_temporary_folder(const char* prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    // The name mixes the clock with the tick count. create_directory returns false for a name that
    // exists, so the counter moves on to the next name, for up to 1000 tries before giving up with
    // an empty string.
    const unsigned long stamp = static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(tick_ms());
    for (unsigned n = 0; n < 1000; ++n) {
        const std::filesystem::path p = base / (std::string(prefix) + std::to_string(stamp) + "-" + std::to_string(n));
        if (std::filesystem::create_directory(p, ec) && !ec) return p.string();
    }
    return {};
}

std::string loader_option(const std::string& loader) {
    std::error_code ec;
    std::filesystem::path p(loader);
    if (p.is_absolute()) {
        // An absolute path is made relative to the current folder when that can be computed;
        // otherwise it is kept as it is.
        const std::filesystem::path r = std::filesystem::relative(p, std::filesystem::current_path(ec), ec);
        if (!ec && !r.empty()) p = r;
    }
    return "/f:" + p.string();
}

LoaderRun run_with_loader(const std::vector<std::string>& args, Console& con) {
    LoaderRun run;
    const std::string folder = make_temporary_folder("flashread-run-");
    // Without a folder the run still goes ahead with no report file, and run.report stays empty.
    const std::string report = folder.empty() ? std::string() : (std::filesystem::path(folder) / "report.txt").string();
    set_idle_hook(nullptr);
    run.code = run_download(args, con, report);
    if (!report.empty()) {
        std::ifstream in(report, std::ios::binary);
        run.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        in.close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return run;
}

}  // namespace dl
