// Render speed of the synthesizer: seconds of audio rendered per second of
// CPU time, for each melody given on the command line.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "song.hpp"
#include "synth.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ma3_render_bench file.mmf...\n");
        return 2;
    }
    const int rate = 22050;
    double totalAudio = 0, totalCpu = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        // Reads the whole file into bytes; a file that cannot be opened yields an empty buffer for
        // parseSmaf to judge.
        std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(f), {}};
        ma3::Song song;
        if (!ma3::parseSmaf(data.data(), data.size(), song)) {
            std::printf("%-40s refused\n", argv[i]);
            continue;
        }
        std::vector<std::int16_t> pcm(4096);
        double audio = 0;
        std::clock_t start = std::clock();
        int rounds = 0;
        // Each round renders the whole song with a fresh Synth, and rounds repeat until at least
        // one second of CPU time has passed, so even a short song gives a measurable total.
        do {
            ma3::Synth synth(song, rate);
            std::size_t n;
            while ((n = synth.render(pcm.data(), pcm.size())) > 0) audio += double(n) / rate;
            ++rounds;
        } while (double(std::clock() - start) / CLOCKS_PER_SEC < 1.0);
        double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
        totalAudio += audio;
        totalCpu += cpu;
        std::printf("%-40s %8.3f s of audio, %d rounds, %7.3f s CPU: %8.1f x real time\n", argv[i],
                    audio / rounds, rounds, cpu, audio / cpu);
    }
    // Stays 0 when every file was refused, which would make the division meaningless.
    if (totalCpu > 0)
        std::printf("all files: %.1f x real time on one core (%d Hz mono)\n", totalAudio / totalCpu, rate);
    return 0;
}
