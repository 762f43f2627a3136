#include "model/smaf_check.hpp"

#include "song.hpp"  // the engine's SMAF parser

namespace melodies {

std::string smafProblem(const std::uint8_t* data, std::size_t size) {
    ma3::Song song;
    std::string why;
    if (ma3::parseSmaf(data, size, song, &why)) return {};
    return why.empty() ? std::string("not a SMAF file") : why;
}

Status readMelody(FileSystem& fs, const std::string& path, std::int64_t readLimit, MelodyFile& out) {
    out = MelodyFile{};
    Status st;
    auto file = fs.open(path, OpenMode::Read, st);
    if (!file) return st;
    out.size = file->size();
    if (out.size < 0) return Status::failure("Cannot read the size of \"" + path + "\".");
    if (out.size > readLimit) return {};
    out.bytes.resize(static_cast<std::size_t>(out.size));
    std::size_t got = 0;
    if (!(st = file->read(out.bytes.data(), out.bytes.size(), got))) return st;
    out.bytes.resize(got);  // a file that shrank since it was measured is judged as it is now
    out.size = static_cast<std::int64_t>(got);
    out.problem = smafProblem(out.bytes.data(), out.bytes.size());
    return {};
}

}  // namespace melodies
