/*
 * Writes flashread's output files so that no final name is used until every file is complete. Each
 * file goes first to NAME.part, and only then are all of them renamed. check_free refuses before
 * reading when a final name is taken. write_outputs checks the names again after writing, since a
 * file may appear meanwhile, and in that case keeps the .part files.
 */
#include "flashread/output_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace dl {

namespace {

constexpr const char* kPartSuffix = ".part";

// Removes the temporary files written so far.
bool give_up(const std::vector<std::string>& written) {
    // Failures are ignored, since this only tidies up before reporting false.
    for (const std::string& p : written) std::remove(p.c_str());
    return false;
}

// Writes every output under its temporary name; `written` collects the
// names of those created.
bool write_parts(Console& con, const std::vector<Output>& outputs, std::vector<std::string>& written) {
    for (const Output& o : outputs) {
        const std::string part = o.path + kPartSuffix;
        std::FILE* f = std::fopen(part.c_str(), "wb");
        if (!f) {
            con.print("\nCannot write %s: %s. Nothing was written.\n", part.c_str(), std::strerror(errno));
            return false;
        }
        // The name is recorded before writing, so the partial file of a failed write is removed
        // too.
        written.push_back(part);
        const bool wrote = std::fwrite(o.data.data(), 1, o.data.size(), f) == o.data.size();
        // errno is saved before fclose, which may change it; the message uses the saved value when
        // fwrite was the step that failed.
        const int err = errno;
        const bool closed = std::fclose(f) == 0;
        if (!wrote || !closed) {
            con.print("\nCannot write %s: %s. Nothing was written.\n", part.c_str(),
                      std::strerror(wrote ? errno : err));
            return false;
        }
    }
    return true;
}

}  // namespace

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool check_free(Console& con, const std::vector<std::string>& paths, bool overwrite) {
    // With /o every path counts as free.
    if (overwrite) return true;
    for (const std::string& p : paths) {
        if (file_exists(p)) {
            con.print("\n%s exists already; it may be a backup you need. Move it away, or give /o to replace it. "
                      "Nothing was written.\n",
                      p.c_str());
            return false;
        }
    }
    return true;
}

bool write_outputs(Console& con, const std::vector<Output>& outputs, bool overwrite) {
    std::vector<std::string> written;
    if (!write_parts(con, outputs, written)) return give_up(written);
    // A file of that name may have appeared while the phone was read.
    for (const Output& o : outputs) {
        if (!overwrite && file_exists(o.path)) {
            con.print("\n%s appeared while the phone was read. What was read is kept as:\n", o.path.c_str());
            for (const Output& k : outputs) con.print("  %s%s\n", k.path.c_str(), kPartSuffix);
            return false;
        }
    }
    // Renaming starts only after every part is complete; if one rename fails, the files before it
    // already carry their final names.
    for (const Output& o : outputs) {
        std::error_code ec;
        std::filesystem::rename(o.path + kPartSuffix, o.path, ec);
        if (ec) {
            con.print("\nCannot name the file %s: %s. What was read is kept as %s%s.\n", o.path.c_str(),
                      ec.message().c_str(), o.path.c_str(), kPartSuffix);
            return false;
        }
    }
    return true;
}

}  // namespace dl
