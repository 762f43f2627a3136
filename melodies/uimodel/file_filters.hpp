// Which folders and files the main window's browser lists, free of window
// types: the folder tree and the file list ask these by name.
#pragma once

#include <string_view>

namespace ui {

// The folder tree leaves out the first floppy drive "A:\" (exact path).
bool treeShowsFolder(std::string_view fullPath);
// A melody file by its name: ".mmf" in any case.
bool isMelodyName(std::string_view name);
// The file list shows only melody files and the songs a drop converts
// (melodies::isSongName), no folders.
bool listShowsFile(std::string_view name, bool isFolder);

}  // namespace ui
