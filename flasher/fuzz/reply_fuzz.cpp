// libFuzzer target: the flasher's reply reader, fed the phone's bytes. The
// first byte picks what is awaited and how the bytes are cut into pieces;
// the command follows up to the first NUL, the phone's bytes after it. The
// reader's verdicts and the bytes it takes are the same however the bytes
// are cut (a cable delivers them in any pieces), it never takes more than
// it is given, and after a final verdict the next reply starts afresh.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flasher/reply.hpp"

namespace {

using flasher::Await;
using flasher::ReplyReader;
using flasher::Verdict;

// Feeds `bytes` in pieces of `step`, awaiting `what` again after each final
// verdict; returns each verdict other than `more` with the offset after it.
std::vector<std::pair<Verdict, std::size_t>> run(Await what, std::string_view command, const std::uint8_t* bytes,
                                                 std::size_t size, std::size_t step) {
    std::vector<std::pair<Verdict, std::size_t>> out;
    ReplyReader reader;
    reader.await(what, command);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t piece = std::min(step, size - at);
        Verdict v = Verdict::more;
        const std::size_t took = reader.feed(bytes + at, piece, v);
        if (took > piece || (took == 0 && piece > 0 && v == Verdict::more)) std::abort();
        if (v == Verdict::more && took != piece) std::abort();
        at += took;
        if (v != Verdict::more) {
            out.emplace_back(v, at);
            if (reader.line().size() > ReplyReader::kMaxLine + 1) std::abort();
            if (v != Verdict::mark) reader.await(what, command);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Await what = static_cast<Await>(data[0] % 6);
    const std::size_t step = (data[0] >> 3) % 17 + 1;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.find('\0');
    const std::string_view command = rest.substr(0, std::min<std::size_t>(nul, 64));
    const std::size_t from = nul == std::string_view::npos ? rest.size() : nul + 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data()) + from;
    const std::size_t n = rest.size() - from;
    if (run(what, command, bytes, n, n ? n : 1) != run(what, command, bytes, n, step)) std::abort();
    return 0;
}
