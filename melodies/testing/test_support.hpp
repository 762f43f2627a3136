// Shared pieces of the workspace's native tests: a scratch folder, file
// helpers, a view that records what it was shown, and a workspace wired to
// in-memory settings and registry and a recording flasher.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "smafwriter/smafwriter.hpp"
#include "testing/stdplatform.hpp"
#include "workspace/workspace.hpp"

namespace melodies::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "melodiesXXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// n bytes of a pattern that never holds an "M", so it cannot fake a signature.
inline Bytes pattern(std::size_t n, std::uint32_t seed = 1) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345;
        v = static_cast<std::uint8_t>(x >> 16);
        if (v == 'M') v = 'N';
    }
    return b;
}

struct RecordingView : WorkspaceView {
    std::string panels[3];  // the size, the room for Java, the words beside them
    std::string hint;
    int hintSets = 0;
    int pumps = 0;
    int previewStops = 0;
    std::vector<bool> flashEnabled;
    std::vector<int> progress;
    std::vector<bool> progressShown;
    std::vector<std::string> errors;
    std::vector<std::string> messages;
    std::vector<std::string> panel0History;
    std::function<void()> onPump;

    void setStatusPanel(int panel, const std::string& text) override {
        panels[panel] = text;
        if (panel == 0) panel0History.push_back(text);
    }
    void setStatusHint(const std::string& text) override {
        hint = text;
        ++hintSets;
    }
    void pumpMessages() override {
        ++pumps;
        if (onPump) onPump();
    }
    void stopPreview() override { ++previewStops; }
    void setFlashEnabled(bool on) override { flashEnabled.push_back(on); }
    void showProgress(bool visible) override { progressShown.push_back(visible); }
    void setProgress(int position) override { progress.push_back(position); }
    void showError(const std::string& text) override { errors.push_back(text); }
    std::vector<bool> busy;  // setBusy, in order
    void setBusy(bool on) override { busy.push_back(on); }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> questions;
    bool answer = false;  // what every question is answered
    bool ask(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    // The question about Java's blocks, which the first flash of a folder
    // asks too: its own answer (yes unless a test says otherwise), so that
    // `answer` and `questions` stay those of the other questions.
    std::vector<std::string> javaQuestions;
    bool javaAnswer = true;
    bool dontAskAgain = false;  // ticked with the answer
    bool askOrSkip(const std::string& question, bool& dontAsk) override {
        javaQuestions.push_back(question);
        dontAsk = dontAskAgain;
        return javaAnswer;
    }
};

// The tune of the test melodies: two notes, the seed in the filler.
inline smafwriter::Melody tune(std::uint32_t seed) {
    smafwriter::Melody m;
    m.notes = {{0, 200, 60, 100, 0}, {200, 200, 64, 100, 0}};
    m.fillerTag = seed;
    return m;
}
// The smallest test melody the checks take.
inline std::size_t smallestMelody() { return smafwriter::minimumSize(tune(0)); }

// A workspace in a scratch program folder.
struct Bench {
    ScratchDir dir;
    MemorySettings melIni;
    MemorySettings cfgIni;
    MemoryMachineValues registry;
    StdFileSystem fs;
    RecordingFlasher flasher;
    RecordingView view;
    Workspace ws{Environment{melIni, cfgIni, registry, fs, flasher, view, dir.str()}};

    // A melody file of `size` bytes in the scratch folder: a complete SMAF
    // melody that the engine's parser takes, different for each seed, when
    // the size has room for one (kSmallestMelody and up); below that only an
    // "MMMD" header over a pattern, which the checks refuse. Returns its path.
    std::string melody(const std::string& name, std::size_t size, std::uint32_t seed = 7) {
        const std::string path = dir / name;
        Bytes b = pattern(size, seed);
        if (size >= smallestMelody()) {
            b = smafwriter::build(tune(seed), size);
        } else if (size >= 8) {
            const std::uint32_t length = static_cast<std::uint32_t>(size - 8);
            const std::uint8_t head[8] = {'M', 'M', 'M', 'D', std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                          std::uint8_t(length >> 8), std::uint8_t(length)};
            std::copy(head, head + 8, b.begin());
        }
        writeBytes(path, b);
        return path;
    }
};

}  // namespace melodies::testing
