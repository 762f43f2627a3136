// libFuzzer target: flashread's reading of the phone's answers. The first
// byte picks the part: even - every line of the rest to the value-line
// parser, which takes exactly "0x" and 1 to 8 hexadecimal digits with
// blanks around and reads them as the C library does; odd - the boot ROM
// reader against a phone whose replies are the rest (see
// scripted_line.hpp): the handshake, then a range of words read one by one.
// The reader either returns the words or ends with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "core/serial_port.hpp"
#include "scripted_line.hpp"

namespace {

class Quiet final : public dl::Console {
public:
    void write(const char*, std::size_t) override {}
    int poll_key() override { return -1; }
    bool read_line(std::string&) override { return false; }
};

void check_value_line(std::string_view line) {
    std::uint32_t value = 0;
    if (!dl::parse_value_line(line, value)) return;
    std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t");
    const std::string digits(line.substr(first + 2, last - first - 1));
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        std::abort();
    if (std::strtoul(digits.c_str(), nullptr, 16) != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        for (;;) {
            const std::size_t lf = rest.find('\n');
            check_value_line(rest.substr(0, lf));
            if (lf == std::string_view::npos) return 0;
            rest.remove_prefix(lf + 1);
        }
    }
    dlfuzz::script_line(rest);
    dl::SerialPort* port = dl::open_port(0, dl::kBootRomRate, 'N', 8, 1);
    Quiet console;
    dl::BootRomReader reader(port, console);
    // A range that starts and ends inside a word: three words.
    std::uint8_t out[10] = {};
    try {
        reader.wait_for_phone();
        reader.read_range(dl::kFlashStart + 2 + (data[0] >> 1) % 4, sizeof out, out);
    } catch (const dl::ReadFailure& f) {
        if (f.message.empty()) std::abort();
    }
    port->ops.close_port(port);
    return 0;
}
