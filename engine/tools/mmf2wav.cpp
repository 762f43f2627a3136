// mmf2wav: renders a SMAF melody (.mmf) into a WAV file with the engine's
// synthesizer, so a melody can be heard without a phone.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "song.hpp"
#include "synth.hpp"

namespace {

// Printed on stdout for --help, and on stderr after each command-line error.
const char kUsage[] =
    "usage: mmf2wav [--rate HZ] [--info] input.mmf output.wav\n"
    "Renders a SMAF melody to a 16-bit mono WAV file (default 22050 Hz).\n"
    "  --rate HZ  sample rate, 8000 to 48000\n"
    "  --info     print what the melody holds and its length\n";

// Appends the whole file to data in 64 KiB reads. Returns false when the file cannot be opened or
// a read fails.
bool readAll(const char* path, std::vector<std::uint8_t>& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Appends the low `bytes` bytes of x, least significant first: le(v, 0x1234, 2) pushes 0x34, then
// 0x12.
void le(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

struct Args {
    int rate = 22050;
    bool info = false;
    std::vector<const char*> files;
};

// The command line into args; an exit code when the program ends here
// (help, or a bad command line), -1 to go on.
int parseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        // A --rate given last, with no value, fails this test and ends up in the unknown-option
        // error.
        if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) {
            char* end = nullptr;
            long r = std::strtol(argv[++i], &end, 10);
            // An empty value parses as 0 and fails the range check. Trailing text such as "22050x"
            // leaves *end set, so it is rejected too.
            if (!end || *end || r < 8000 || r > 48000) {
                std::fprintf(stderr, "mmf2wav: bad sample rate '%s'\n%s", argv[i], kUsage);
                return 2;
            }
            args.rate = int(r);
        } else if (!std::strcmp(argv[i], "--info")) {
            args.info = true;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            std::fprintf(stderr, "mmf2wav: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        } else {
            args.files.push_back(argv[i]);
        }
    }
    // Exactly two names are required, input then output.
    if (args.files.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

// The header of a 16-bit mono PCM WAV file of `bytes` sample bytes.
std::vector<std::uint8_t> wavHeader(int rate, std::uint32_t bytes) {
    std::vector<std::uint8_t> head;
    head.insert(head.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
    // the sample bytes.
    le(head, 36 + bytes, 4);
    head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(head, 16, 4);
    le(head, 1, 2);  // PCM
    le(head, 1, 2);  // mono
    le(head, std::uint32_t(rate), 4);
    // Byte rate is two bytes a frame for 16-bit mono. The next two fields are block align 2 and 16
    // bits a sample.
    le(head, std::uint32_t(rate) * 2, 4);
    le(head, 2, 2);
    le(head, 16, 2);
    head.insert(head.end(), {'d', 'a', 't', 'a'});
    le(head, bytes, 4);
    return head;
}

// Renders the song into path. Written beside the target first, so a failed
// write leaves no half file. Says what failed and returns false.
bool writeWav(const char* path, ma3::Synth& synth, int rate) {
    const std::uint64_t frames = synth.totalFrames();
    // Sizes come from the synth's frame count before any rendering, at two bytes a sample.
    const std::vector<std::uint8_t> head = wavHeader(rate, std::uint32_t(frames * 2));
    std::string tmp = std::string(path) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "mmf2wav: cannot write '%s': %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    std::vector<std::int16_t> pcm(8192);
    std::vector<std::uint8_t> block;
    std::size_t n;
    // render fills up to 8192 samples a call and returns how many it wrote. A return of 0 or a
    // failed write ends the loop.
    while (ok && (n = synth.render(pcm.data(), pcm.size())) > 0) {
        block.clear();
        // Each sample is written through its unsigned bit pattern, little-endian: -2 becomes 0xFE
        // 0xFF.
        for (std::size_t i = 0; i < n; ++i) le(block, std::uint16_t(pcm[i]), 2);
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    // fclose's result counts, since buffered data may first fail to reach the file there.
    ok = (std::fclose(f) == 0) && ok;
#ifdef _WIN32
    if (ok) std::remove(path);  // rename does not replace there
#endif
    // On any failure the .part file is removed. The old target is deleted only after a good write,
    // and only on Windows.
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::fprintf(stderr, "mmf2wav: cannot write '%s': %s\n", path, std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    const int code = parseArgs(argc, argv, args);
    // parseArgs returns -1 to go on, or 0 or 2 as the exit code.
    if (code >= 0) return code;
    const char* input = args.files[0];
    std::vector<std::uint8_t> data;
    if (!readAll(input, data)) {
        std::fprintf(stderr, "mmf2wav: cannot read '%s': %s\n", input, std::strerror(errno));
        return 1;
    }
    ma3::Song song;
    std::string why;
    // On failure parseSmaf leaves the reason in why for the message.
    if (!ma3::parseSmaf(data.data(), data.size(), song, &why)) {
        std::fprintf(stderr, "mmf2wav: '%s' is not a playable SMAF file: %s\n", input, why.c_str());
        return 1;
    }
    if (args.info)
        std::printf("%s: %d score track(s), %d audio track(s), %zu events, %zu FM voice(s), "
                    "%zu wave(s), %.3f s\n",
                    input, song.scoreTracks, song.audioTracks, song.events.size(),
                    song.voices.size(), song.waves.size(), song.lengthMs / 1000.0);

    // The synth renders the parsed song at the chosen rate, and writeWav pulls its samples block
    // by block.
    ma3::Synth synth(song, args.rate);
    return writeWav(args.files[1], synth, args.rate) ? 0 : 1;
}
