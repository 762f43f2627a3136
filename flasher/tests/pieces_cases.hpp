// How a USB serial adapter hands the phone's replies over: each in 2 to 4
// pieces this far apart (0: back to back), at both speeds. The runs against
// the scripted phone and against the simulated one take the same table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flasher::test {

struct PiecesCase {
    unsigned ms;
    bool fast;
};

inline std::vector<PiecesCase> piecesCases() {
    std::vector<PiecesCase> cases;
    for (bool fast : {false, true})
        for (unsigned ms : {0u, 1u, 5u, 16u, 40u}) cases.push_back({ms, fast});
    return cases;
}

inline std::string piecesCaseName(const ::testing::TestParamInfo<PiecesCase>& info) {
    return std::to_string(info.param.ms) + "ms" + (info.param.fast ? "Fast" : "Slow");
}

}  // namespace flasher::test
