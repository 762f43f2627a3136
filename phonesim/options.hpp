// phonesim's command line.
#pragma once

#include <string>
#include <vector>

#include "phone.hpp"

namespace phonesim {

struct Options {
    std::string link;
    std::string flash;
    std::string transcript;
    std::string report;
    std::string firmware;  // version text; empty: recognise from the flash
    std::string replay;    // a serial trace whose phone side is played back
    bool createFlash = false;
    bool quiet = false;
    bool help = false;
    PhoneConfig phone;
};

// Parses argv[1..]; on failure returns false with a message in `error`.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

extern const char* const kUsage;

}  // namespace phonesim
