// mmfconv: converts a MIDI, WAV or MP3 file into a SMAF melody (.mmf) that
// fits a byte budget, or writes a SMAF file from another tool back with its
// check value; says what it kept and dropped. The program's entry point is
// main.cpp (main_win32.cpp on Windows, which hands over UTF-8 arguments).
#include "mmfconv.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert.hpp"

namespace {

const char kUsage[] =
    "usage: mmfconv INPUT OUTPUT.mmf [options]\n"
    "Converts a MIDI (.mid), WAV or MP3 file into a SMAF melody that fits the budget;\n"
    "a SMAF file (.mmf) is written back with its check value.\n"
    "  --budget BYTES   largest output (default 65536; more for a patched phone)\n"
    "  --start SECONDS  where the kept part starts (default 0)\n"
    "  --length SECONDS how many seconds to keep (default: the whole song up to two\n"
    "                   minutes, the length of a ring, shorter where the budget asks)\n"
    "  --title TEXT     the melody's title (default: the input's name)\n"
    "  --rate HZ        ADPCM rate for WAV and MP3 (default: the highest that fits, at least 8000)\n"
    "  --all-dropped    list every dropped note (default: the first 20)\n";

// Parses the whole text as a double and succeeds only if all of it is consumed, no range error is
// flagged and the value lies within [lo, hi]; NaN fails the range test because every comparison
// with it is false. For example "12abc" stops at 'a' and is rejected, and on any failure out keeps
// its old value.
bool number(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (!end || end == text || *end || errno || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

}  // namespace

// Options and the two file names may come in any order; the first two plain arguments become INPUT
// and OUTPUT, and a third is a usage error.
int mmfconvMain(int argc, char** argv) {
    convert::Options options;
    std::size_t maxDropped = 20;
    const char* files[2] = {};
    int nfiles = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Reads the argument after the option into out and skips past it, or prints the range and
        // usage and exits with status 2 if it is missing or not a number in range.
        auto value = [&](double lo, double hi, double& out) {
            if (i + 1 >= argc || !number(argv[i + 1], lo, hi, out)) {
                std::fprintf(stderr, "mmfconv: %s needs a number from %g to %g\n%s", a, lo, hi, kUsage);
                std::exit(2);
            }
            ++i;
        };
        double v = 0;
        if (!std::strcmp(a, "--budget")) {
            value(64, 16.0 * 1024 * 1024, v);
            // The budget is truncated toward zero, so 100.7 becomes 100.
            options.budget = std::size_t(v);
        } else if (!std::strcmp(a, "--start")) {
            value(0, 86400, options.startSeconds);
        } else if (!std::strcmp(a, "--length")) {
            value(0.1, 86400, options.lengthSeconds);
        } else if (!std::strcmp(a, "--rate")) {
            value(2000, 48000, v);
            options.audioRate = int(v);
            // Keeps the minimum rate no higher than the rate asked for; if the minimum were 8000,
            // --rate 4000 would lower it to 4000.
            if (options.audioRate < options.audioMinRate) options.audioMinRate = options.audioRate;
        } else if (!std::strcmp(a, "--title") && i + 1 < argc) {
            options.title = argv[++i];
        } else if (!std::strcmp(a, "--all-dropped")) {
            maxDropped = std::size_t(-1);
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a[0] == '-' && a[1]) {
            std::fprintf(stderr, "mmfconv: unknown option '%s'\n%s", a, kUsage);
            return 2;
        } else if (nfiles < 2) {
            files[nfiles++] = a;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (nfiles != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The output is checked first and written only after conversion succeeds; the report and the
    // "wrote" line are printed only after the write.
    try {
        convert::checkOutput(files[0], files[1]);
        convert::Result r = convert::convertFile(files[0], options);
        convert::writeFileAtomically(files[1], r.smaf);
        std::fputs(convert::describe(r.report, maxDropped).c_str(), stdout);
        std::printf("wrote %s\n", files[1]);
        return 0;
    } catch (const convert::Error& e) {
        std::fprintf(stderr, "mmfconv: %s: %s\n", files[0], e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mmfconv: %s: %s\n", files[0], e.what());
        return 1;
    }
}
