/*
 * Name-only tests for the browser. listShowsFile builds on isMelodyName, and treeShowsFolder
 * compares the exact path.
 */
#include "uimodel/file_filters.hpp"

#include <cctype>

#include "model/ascii.hpp"
#include "workspace/workspace.hpp"

namespace ui {

using melodies::equalNoCase;

bool treeShowsFolder(std::string_view fullPath) { return fullPath != "A:\\"; }

bool isMelodyName(std::string_view name) {
    // Compares only the last four characters, without regard to case.
    return name.size() >= 4 && equalNoCase(name.substr(name.size() - 4), ".mmf");
}

bool listShowsFile(std::string_view name, bool isFolder) {
    return !isFolder && (isMelodyName(name) || melodies::isSongName(name));
}

}  // namespace ui
