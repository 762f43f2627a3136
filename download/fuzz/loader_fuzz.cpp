// libFuzzer target: the download tool's reading of the loader file, piece
// by piece as it goes to the boot ROM. Whatever the file holds, the pieces
// are at most kLoaderPiece characters, end at the first LF, and together
// are the file with each CR LF read as LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bootrom.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* f = fmemopen(text.data(), text.size() ? text.size() : 1, "rb");
    if (!f) return 0;
    if (size == 0) std::fgetc(f);  // an empty stream: at its end at once
    std::string all, piece;
    while (dl::next_loader_piece(f, piece)) {
        if (piece.size() > dl::kLoaderPiece) std::abort();
        const std::size_t lf = piece.find('\n');
        if (lf != std::string::npos && lf + 1 != piece.size()) std::abort();
        all += piece;
    }
    std::fclose(f);
    std::string expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        expected += text[i];
    }
    if (size > 0 && all != expected) std::abort();
    return 0;
}
