// The melody manager: the application title, its windows in order, the
// message loop.
#include <windows.h>

#include "forms.hpp"
#include "memworkspace.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    ui::AppOptions options;
    options.workspace = std::make_unique<ui::MemoryWorkspace>();
    ui::App app(std::move(options));
    if (!app.create()) return 1;
    app.showMain(show);
    return app.run();
}
