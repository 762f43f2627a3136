/*
 * Turns the registered serial port texts into the settings list. portFromName reads a port number
 * from a name such as "COM12", and portChoices uses it to keep only real port names, drop repeats,
 * add friendly labels, keep the stored choice and sort by number.
 */
#include "uimodel/portlist.hpp"

#include <algorithm>
#include <cctype>

#include "model/ascii.hpp"

namespace ui {

using melodies::equalNoCase;

std::optional<int> portFromName(std::string_view text) {
    // A length of 4 to 6 allows one to three digits, and a leading zero, as in "COM0" or "COM05",
    // is refused before any digit is read.
    if (text.size() < 4 || text.size() > 6 || !equalNoCase(text.substr(0, 3), "COM") || text[3] == '0')
        return std::nullopt;
    int n = 0;
    for (const char d : text.substr(3)) {
        if (d < '0' || d > '9') return std::nullopt;
        n = n * 10 + (d - '0');
    }
    if (n > kMaxPort) return std::nullopt;
    return n;
}

std::vector<PortChoice> portChoices(const std::vector<std::string>& registered,
                                    const std::map<int, std::string>& friendlyNames, int chosen) {
    std::vector<PortChoice> list;
    for (const std::string& text : registered) {
        const auto number = portFromName(text);
        if (!number) continue;
        if (std::any_of(list.begin(), list.end(), [&](const PortChoice& c) { return c.number == *number; }))
            continue;
        const std::string name = "COM" + std::to_string(*number);
        PortChoice c{*number, name, true};
        if (const auto f = friendlyNames.find(*number); f != friendlyNames.end() && !f->second.empty())
            c.label = f->second.find(name) != std::string::npos ? f->second : f->second + " (" + name + ")";
        list.push_back(c);
    }
    if (chosen > 0 &&
        std::none_of(list.begin(), list.end(), [&](const PortChoice& c) { return c.number == chosen; }))
        list.push_back({chosen, "COM" + std::to_string(chosen) + " (not connected)", false});
    // The absent choice, appended last, moves to its number's place: chosen 5 with registered COM3
    // and COM7 gives 3, 5, 7.
    std::stable_sort(list.begin(), list.end(),
                     [](const PortChoice& a, const PortChoice& b) { return a.number < b.number; });
    return list;
}

}  // namespace ui
