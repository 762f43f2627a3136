// The flash loader of a run: a valid 1000k_cs0.s37 beside the program (the
// genuine loader an owner has put there) in preference to the one the
// library carries as its resource "FLASHER".
#pragma once

#include <windows.h>

#include <string>

namespace flasher::win32 {

struct RunLoader {
    enum class Source {
        beside,         // the file beside the program
        carried,        // the library's own: there is no file beside the program
        besideInvalid,  // the library's own: the file beside the program is not a loader
    };
    std::string text;  // S-records, CR LF lines; empty when there is none at all
    Source source = Source::carried;
    bool standIn = false;  // the "branch to itself" stand-in

    // What the progress window says about it.
    std::string status(bool english) const;
};

// The folder of the program that loaded the library, with a trailing "\".
std::string programFolder();

RunLoader chooseLoader(HMODULE module);

}  // namespace flasher::win32
