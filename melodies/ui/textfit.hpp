// Texts shown whole whatever fonts the system has: the windows are laid out
// at their design sizes, then grown where a control's text, measured in the
// control's own font, needs more room than its rectangle gives.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace ui {

// The first of `faces` that the system has, else the last one (the font
// mapper then picks its nearest).
std::string existingFace(std::initializer_list<const char*> faces);

// Size a control needs to show its text whole: the text in the control's
// font plus what the control draws around it (check mark, button edges,
// edit margins). {0, 0} for controls without text.
SIZE textNeed(HWND control);

// Grows a window whose controls sit at fixed places: every child's place
// and size, and the client area, are scaled by the largest factor some
// child needs, across and down separately, so the layout keeps its
// proportions. Returns the factors (1.0 when everything fits).
struct Scale {
    double x = 1.0, y = 1.0;
    RECT apply(const RECT& r) const;
};
Scale fitTexts(HWND form);

}  // namespace ui
