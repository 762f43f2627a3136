// The melody manager: the application title, its windows in order (the
// main window with the workspace's start-up first), the message loop.
#include <windows.h>

#include "app/bound.hpp"
#include "ui/forms.hpp"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    const std::string dir = ui::programDir();
    auto workspace = std::make_unique<ui::BoundWorkspace>(dir);
    ui::BoundWorkspace* bound = workspace.get();
    ui::AppOptions options;
    options.dir = dir;
    options.workspace = std::move(workspace);
    options.operations = bound->operations();
    options.player = std::make_unique<ui::SmafEnginePlayer>();
    ui::App app(std::move(options));
    bound->attach(app);
    if (!app.create()) return 1;
    app.showMain(show);
    return app.run();
}
