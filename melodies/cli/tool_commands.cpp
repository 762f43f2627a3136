// backup, extract and preview: flashread's backup run natively, the stock
// melodies cut out of a dump, a melody rendered with our engine.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/commands.hpp"
#include "core/trace_port.hpp"
#include "flashread/flashread_run.hpp"
#include "os/os_services.hpp"
#include "song.hpp"
#include "synth.hpp"

namespace melodies::cli {

namespace {

// Appends the low `bytes` bytes of v, least significant first: 0x1234 with 2 gives 0x34, 0x12.
void le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A mono 16-bit WAV of the song, written under a temporary name first.
bool writeWav(const std::string& path, ma3::Synth& synth, int rate, std::string& error) {
    // Mono 16-bit means two bytes per frame. The RIFF size is 36 + data, the 44-byte header minus
    // its first 8 bytes. The fields that follow are chunk size 16, format 1 (PCM), one channel,
    // the rate, the byte rate rate*2 (22050 gives 44100), block align 2 and 16 bits. The sizes
    // assume render yields exactly totalFrames samples.
    const auto data = static_cast<std::uint32_t>(synth.totalFrames() * 2);
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    le(out, 36 + data, 4);
    for (const char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, 1, 2);
    le(out, static_cast<std::uint32_t>(rate), 4);
    le(out, static_cast<std::uint32_t>(rate * 2), 4);
    le(out, 2, 2);
    le(out, 16, 2);
    for (const char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    le(out, data, 4);
    // Renders in blocks of 8192 samples until render returns 0. Casting to uint16 keeps the
    // two's-complement bits for le.
    std::vector<std::int16_t> pcm(8192);
    for (std::size_t n; (n = synth.render(pcm.data(), pcm.size())) > 0;)
        for (std::size_t i = 0; i < n; ++i) le(out, static_cast<std::uint16_t>(pcm[i]), 2);
    // Writing under ".part" and renaming means an existing file at `path` is replaced only by a
    // complete one. On failure the partial file is removed.
    const std::string temp = path + ".part";
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "Cannot write \"" + path + "\": " + std::strerror(errno) + ".";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The first program of `names` found on PATH, or empty.
std::string onPath(std::initializer_list<const char*> names) {
    // Names take priority over directories: an "aplay" late in PATH wins over a "paplay" early in
    // it. Empty PATH entries are skipped, and an unset PATH finds nothing.
    const char* path = std::getenv("PATH");
    for (const char* name : names) {
        std::stringstream dirs(path ? path : "");
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    }
    return {};
}

// The melody file a preview plays: a slot's, or a file (a song converted
// as a drop would convert it). Empty with the reason shown when none.
std::string previewSource(Folder& folder, Workspace& ws, const std::string& what) {
    std::string path;
    // The argument counts as a slot only if no file of that name exists, so a file named like a
    // slot is previewed as a file.
    if (const int slot = slotNamed(ws.catalogue(), what); slot != 0 && !folder.fs.fileExists(what)) {
        path = ws.previewPath(slot);
        if (path.empty())
            std::cerr << "The " << slotTitle(ws.catalogue(), slot) << " has its stock melody, and the stock melodies "
                      << "are not extracted yet: melodies extract DUMP.\n";
        return path;
    }
    path = absolutePath(what);
    // A song is first converted. Any other path is returned as given and checked later by
    // previewProblem.
    if (isSongName(path)) {
        std::string problem;
        path = ws.previewSong(path, problem);
        if (path.empty()) std::cerr << printable(problem) << "\n";
    }
    return path;
}

}  // namespace

// Takes no positional arguments. flashread runs in-process inside the folder, after the
// workspace's options have chosen the port.
int runBackup(Folder& folder, const Invocation& call) {
    if (!call.args.empty()) {
        std::cerr << "Usage: melodies backup [--port PATH]\n";
        return kExitUsage;
    }
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const Options o = ws.options();
    const std::string command = ws.backupCommand(o);
    // flashread's port /N opens $DOWNLOAD_COM<N>: the chosen device.
    const std::string device = folder.device(call.port);
    ::setenv(("DOWNLOAD_COM" + std::to_string(o.comPort + 1)).c_str(), device.c_str(), 1);
    std::cout << "Backing up into " << folder.dir << " through " << device << ":\n  " << command
              << "\nConnect the phone switched off, then switch it on.\n"
              << std::flush;
    // flashread writes into the current directory, so the backup lands in the folder.
    if (::chdir(folder.dir.c_str()) != 0) {
        std::cerr << "Cannot go into " << folder.dir << ": " << std::strerror(errno) << "\n";
        return kExitUsage;
    }
    std::vector<std::string> args;
    std::stringstream words(command);
    // The command is split on whitespace. The program's own name is dropped, and the rest becomes
    // flashread's arguments.
    for (std::string word; words >> word;)
        if (word != "flashread") args.push_back(word);
    dl::use_services(dl::os_services());
    dl::trace_from_environment("flashread");
    const int code = dl::run_flashread(args, dl::system_console());
    dl::trace_finish(dl::system_console());
    return code == 0 ? kExitOk : kExitNotReached;
}

int runExtract(Folder& folder, const Invocation& call) {
    if (call.args.size() != 1) {
        std::cerr << "Usage: melodies extract DUMP\n";
        return kExitUsage;
    }
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const ExtractOutcome outcome = ws.extract(absolutePath(call.args[0]));
    if (outcome == ExtractOutcome::Extracted) return kExitOk;
    // A failed extraction exits as a usage error. Every other outcome but Extracted counts as
    // refused.
    return outcome == ExtractOutcome::Failed ? kExitUsage : kExitRefused;
}

// With OUT.wav it only renders. Without it, it needs a player: it renders preview.wav into the
// folder, plays it, then removes it.
int runPreview(Folder& folder, const Invocation& call) {
    if (call.args.empty() || call.args.size() > 2) {
        std::cerr << "Usage: melodies preview SLOT|FILE [OUT.wav]\n";
        return kExitUsage;
    }
    NoFlasher none;
    Workspace& ws = folder.open(none);
    const std::string path = previewSource(folder, ws, call.args[0]);
    if (path.empty()) return kExitRefused;
    if (const std::string problem = ws.previewProblem(path); !problem.empty()) {
        std::cerr << printable(problem) << "\n";
        return kExitRefused;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ma3::Song song;
    std::string error;
    if (!ma3::parseSmaf(bytes.data(), bytes.size(), song, &error)) {
        std::cerr << "The melody \"" << path << "\" cannot be played: " << error << ".\n";
        return kExitRefused;
    }
    constexpr int kRate = 22050;
    ma3::Synth synth(song, kRate);
    // No player is looked up when an output file is given.
    const std::string player = call.args.size() == 2 ? std::string() : onPath({"aplay", "paplay", "pw-play"});
    if (call.args.size() == 1 && player.empty()) {
        std::cerr << "No sound player (aplay, paplay, pw-play) here: give a WAV file to write, "
                  << "melodies preview " << call.args[0] << " OUT.wav\n";
        return kExitUsage;
    }
    const std::string out = call.args.size() == 2 ? call.args[1] : folder.fs.join(folder.dir, "preview.wav");
    if (!writeWav(out, synth, kRate, error)) {
        std::cerr << error << "\n";
        return kExitUsage;
    }
    if (call.args.size() == 2) {
        // lengthMs in seconds: 12500 prints 12.5.
        std::cout << "Rendered \"" << path << "\" (" << song.lengthMs / 1000.0 << " s) into " << out << ".\n";
        return kExitOk;
    }
    std::cout << "Playing \"" << path << "\" (" << song.lengthMs / 1000.0 << " s) with " << player << ".\n"
              << std::flush;
    std::string program = player, file = out;
    // argv needs non-const char*, hence the copies.
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = 0;
    // Starts at 1, so a failed spawn also returns kExitNotReached. A raw status of 0 means the
    // player exited normally with code 0.
    int status = 1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) ::waitpid(pid, &status, 0);
    std::remove(out.c_str());
    return status == 0 ? kExitOk : kExitNotReached;
}

}  // namespace melodies::cli
