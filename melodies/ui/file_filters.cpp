/*
 * Name tests for the browser: the tree hides the folder "A:\", and the file list shows only files,
 * not folders, whose names end in ".mmf" in any letter case or that melodies::isSongName accepts.
 */
#include "ui/file_filters.hpp"

#include <cctype>

#include "workspace/workspace.hpp"

namespace ui {

namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool treeShowsFolder(std::string_view fullPath) { return fullPath != "A:\\"; }

bool isMelodyName(std::string_view name) {
    // A name that is exactly ".mmf" counts too.
    return name.size() >= 4 && equalNoCase(name.substr(name.size() - 4), ".mmf");
}

bool listShowsFile(std::string_view name, bool isFolder) {
    return !isFolder && (isMelodyName(name) || melodies::isSongName(name));
}

}  // namespace ui
