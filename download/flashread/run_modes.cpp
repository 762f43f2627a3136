/*
 * Carries out flashread's reading modes through the boot ROM reader: the two table sectors, a dump
 * of the parts the melody manager needs, and an arbitrary range. Each mode checks that its output
 * names are free, reads through a Reading that shows progress, prints the timing figures and hands
 * the bytes to write_outputs, which keeps them under temporary names until all are complete.
 * choose_firmware settles the firmware for the sector mode from the phone's version text and /fw:.
 */
#include "flashread/run_modes.hpp"

#include <cstdio>

#include "core/services.hpp"
#include "flashread/output_files.hpp"

namespace dl {

void print_figures(Console& con, const BootRomReader& reader, std::uint64_t bytes, std::uint32_t elapsed_ms) {
    const ReadStats& st = reader.stats();
    // The line time counts 10 bits for each byte sent or received, divided by kBootRomRate. It is
    // the time the exchange alone needs, printed beside the measured time.
    const double line_s = static_cast<double>(st.bytes_sent + st.bytes_received) * 10.0 / kBootRomRate;
    con.print("Read %llu bytes (%llu words) in %.1f s; their exchange takes %.1f s on the line at %ld bit/s.\n",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(st.words),
              elapsed_ms / 1000.0, line_s, kBootRomRate);
    if (st.asked_again)
        con.print("%llu time(s) a reply was not a value and the word was asked for again.\n",
                  static_cast<unsigned long long>(st.asked_again));
}

namespace {

std::uint64_t total_of(const std::vector<FlashSpan>& spans) {
    std::uint64_t total = 0;
    for (const FlashSpan& s : spans) total += s.size;
    return total;
}

std::string read_text(BootRomReader& reader, std::uint32_t address, std::size_t length) {
    std::string text(length, '\0');
    // The string is filled in place through its buffer, which is sized to `length` beforehand.
    reader.read_range(address, static_cast<std::uint32_t>(length), reinterpret_cast<std::uint8_t*>(text.data()));
    return text;
}

}  // namespace

const stock::FirmwareProfile* choose_firmware(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    const stock::FirmwareProfile* fw =
        stock::recogniseFirmware([&](std::uint32_t a, std::size_t n) { return read_text(reader, a, n); });
    // The version text wins: a recognised firmware that differs from /fw: stops the run, and /fw:
    // is used only when the text is not recognised.
    if (fw && o.firmware && fw != o.firmware) {
        con.print("\nThe phone's version text says %s, but /fw: names %s. Nothing was written.\n", fw->version,
                  o.firmware->version);
        return nullptr;
    }
    if (fw) {
        con.print("Firmware %s (from its version text).\n", fw->version);
    } else if (o.firmware) {
        fw = o.firmware;
        con.print("Firmware %s (as /fw: names it; the version text does not tell).\n", fw->version);
    } else {
        // fw stays null here, so the caller stops.
        con.print("\nThe firmware cannot be recognised from its version text. If you know it, name it: "
                  "/fw:C100XEDA2, /fw:C100XEDB2 or /fw:C100XEDD1. Nothing was written.\n");
    }
    return fw;
}

int run_sectors(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    const std::uint32_t start = tick_ms();
    const stock::FirmwareProfile* fw = choose_firmware(o, con, reader);
    if (!fw) return 1;
    const std::vector<std::string> names = {fw->slotTableFile, fw->nameTableFile};
    // Names are checked before the phone is read, so a taken name costs no reading time.
    if (!check_free(con, names, o.overwrite)) return 1;

    std::vector<Output> outputs = {{fw->slotTableFile, std::vector<std::uint8_t>(stock::kSectorImageSize)},
                                   {fw->nameTableFile, std::vector<std::uint8_t>(stock::kSectorImageSize)}};
    con.print("Reading the slot table sector at %s and the name table sector at %s (%u bytes each).\n",
              hex7(stock::kSlotTableSector).c_str(), hex7(stock::kNameTableSector).c_str(),
              static_cast<unsigned>(stock::kSectorImageSize));
    // The progress total covers both sectors, which are read one after the other into the two
    // outputs.
    Reading reading(reader, con, 2ull * stock::kSectorImageSize);
    reading.read(stock::kSlotTableSector, stock::kSectorImageSize, outputs[0].data.data());
    reading.read(stock::kNameTableSector, stock::kSectorImageSize, outputs[1].data.data());
    reading.finish();
    print_figures(con, reader, 2ull * stock::kSectorImageSize, tick_ms() - start);
    std::string why;
    // The sectors are written only if they hold this firmware's tables where that firmware keeps
    // them.
    if (!stock::tablesInPlace(*fw, outputs[0].data.data(), outputs[0].data.size(), outputs[1].data.data(),
                              outputs[1].data.size(), why)) {
        con.print("\nThese sectors do not hold %s's tables where that firmware keeps them: %s.%s Nothing was "
                  "written.\n",
                  fw->version, why.c_str(), o.firmware ? " Is /fw: right?" : "");
        return 1;
    }
    if (!write_outputs(con, outputs, o.overwrite)) return 1;
    con.print("\nWrote %s (slot table sector) and %s (name table sector) into the current folder.\n"
              "Put them beside melodies.exe, and keep a copy of both somewhere safe: flashing them\n"
              "back restores the phone's two table sectors. Flash! also writes the melody image\n"
              "into the melody area, and the patch writes 0x1140000: \"flashread backup\" saves\n"
              "those too.\n",
              fw->slotTableFile, fw->nameTableFile);
    return 0;
}

int run_dump(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    if (!check_free(con, {o.file}, o.overwrite)) return 1;
    // Unread bytes stay 0xFF, and `into` maps a flash address to its place in the image by
    // subtracting kFlashBase.
    std::vector<std::uint8_t> image(stock::kFlashSize, 0xFF);
    auto into = [&](std::uint32_t address) { return image.data() + (address - stock::kFlashBase); };
    // The version texts first: they tell which melody region to read.
    const std::uint32_t start = tick_ms();
    std::uint64_t done = 0;
    // The version spans are read directly, with no progress shown, and counted in `done`. The
    // progress total below leaves them out, while print_figures counts the whole.
    for (const FlashSpan& s : version_spans()) {
        reader.read_range(s.address, s.size, into(s.address));
        done += s.size;
    }
    // Recognition here looks at the bytes just read into the image, without reading the phone
    // again.
    const stock::FirmwareProfile* fw = stock::recogniseFirmware([&](std::uint32_t a, std::size_t n) {
        return std::string(reinterpret_cast<const char*>(into(a)), n);
    });
    if (!fw) {
        con.print("\nThe firmware cannot be recognised from its version text. The melody manager extracts "
                  "stock melodies from dumps of C100XEDB2 and C100XEDD1 only. Nothing was written.\n");
        return 1;
    }
    con.print("Firmware %s (from its version text).\n", fw->version);
    const std::vector<FlashSpan> spans = dump_spans(*fw);
    const std::uint64_t total = total_of(spans);
    con.print("Reading %llu bytes: the stock melodies and both table sectors.\n",
              static_cast<unsigned long long>(total - done));
    Reading reading(reader, con, total - done);
    // dump_spans begins with the version spans, so starting at their count reads only the region
    // and the two sectors.
    for (std::size_t i = version_spans().size(); i < spans.size(); ++i)
        reading.read(spans[i].address, spans[i].size, into(spans[i].address));
    reading.finish();
    print_figures(con, reader, total, tick_ms() - start);
    // The image is moved into the single output, so it must not be used after this line.
    if (!write_outputs(con, {{o.file, std::move(image)}}, o.overwrite)) return 1;
    con.print("\nWrote the dump %s (16 MiB; what was not read is 0xFF).\n", o.file.c_str());
    return 0;
}

int run_range(const FlashreadOptions& o, Console& con, BootRomReader& reader) {
    if (!check_free(con, {o.file}, o.overwrite)) return 1;
    // The buffer is the size asked for, so the whole range is read in a single Reading.
    Output out{o.file, std::vector<std::uint8_t>(o.size)};
    con.print("Reading %lu bytes at %s.\n", static_cast<unsigned long>(o.size), hex7(o.address).c_str());
    const std::uint32_t start = tick_ms();
    Reading reading(reader, con, o.size);
    reading.read(o.address, o.size, out.data.data());
    reading.finish();
    print_figures(con, reader, o.size, tick_ms() - start);
    if (!write_outputs(con, {out}, o.overwrite)) return 1;
    con.print("\nWrote %s.\n", o.file.c_str());
    return 0;
}

}  // namespace dl
