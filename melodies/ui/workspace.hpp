// What the windows need from the melody workspace: the slot catalogue, the
// status line figures and the stores beside the program. The windows only
// talk to this interface; the catalogue behind it is kept elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

struct StatusLine {
    std::string panel0;
    std::string panel1;
    std::string hint;  // empty: leave the status bar's hint as it is
};

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::string defaultName(int slot) const = 0;
    virtual std::string file(int slot) const = 0;
    virtual std::string customName(int slot) const = 0;
    virtual std::int32_t size(int slot) const = 0;
    virtual void setFile(int slot, const std::string& path) = 0;
    virtual void setCustomName(int slot, const std::string& name) = 0;
    virtual void setSize(int slot, std::int32_t bytes) = 0;

    // Start-up: the catalogue from mel.ini and JavaSize from the registry.
    virtual void load() = 0;
    // Close: mel.ini (all 114 slots) unless a flash operation is running,
    // then "MelSize" := rounded size in bytes, into the registry.
    virtual void close(bool flashRunning) = 0;

    // A file dropped on a slot; `nameIt` on the Melodies tab. Takes only a
    // SMAF melody that fits, measures it, names the slot, refreshes the
    // figures. A refusal always has a text.
    enum class Drop { Accepted, Refused };
    struct DropResult {
        Drop outcome = Drop::Refused;
        std::string notice;  // Accepted: what to tell the user, if anything
        std::string error;   // Refused: why
    };
    virtual DropResult drop(int slot, const std::string& path, bool nameIt) = 0;

    // Recomputes the figures; returns the texts of the status bar.
    virtual StatusLine refreshStatus() = 0;
    // Rounded melody size of the last refresh, in KB.
    virtual int roundedKb() const = 0;
    virtual std::int32_t javaSize() const = 0;
};

}  // namespace ui
