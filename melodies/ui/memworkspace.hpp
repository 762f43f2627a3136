// A slot catalogue held in memory only, with the status line figures: the
// windows' own stand-in while no stores are attached, and the tests' one.
#pragma once

#include <array>

#include "ui/workspace.hpp"

namespace ui {

// Every getter and setter goes through at, so an out-of-range slot reads as empty and a write to
// it lands in none_.
class MemoryWorkspace : public Workspace {
public:
    std::string defaultName(int slot) const override;
    std::string file(int slot) const override { return at(slot).file; }
    std::string customName(int slot) const override { return at(slot).customName; }
    std::int32_t size(int slot) const override { return at(slot).size; }
    void setFile(int slot, const std::string& path) override { at(slot).file = path; }
    void setCustomName(int slot, const std::string& name) override { at(slot).customName = name; }
    void setSize(int slot, std::int32_t bytes) override { at(slot).size = bytes; }
    void load() override {}
    // Counts, in the public saves counter, the closes made while no flash is running; load does
    // nothing.
    void close(bool flashRunning) override {
        if (!flashRunning) ++saves;
    }
    DropResult drop(int slot, const std::string& path, bool nameIt) override;
    StatusLine refreshStatus() override;
    int roundedKb() const override { return roundedKb_; }
    std::int32_t javaSize() const override { return javaSize_; }

    void setJavaSize(std::int32_t bytes) { javaSize_ = bytes; }
    int saves = 0;

private:
    struct Slot {
        std::string file, customName;
        std::int32_t size = 0;
    };
    Slot& at(int slot);
    const Slot& at(int slot) const;
    // Indexed by slot minus one through at; none_ is the scratch record that at returns for any
    // other slot number.
    std::array<Slot, 114> slots_{};
    Slot none_{};
    // Set only by refreshStatus, so roundedKb stays 0 until the first drop or refresh.
    int roundedKb_ = 0;
    std::int32_t javaSize_ = 0;
};

}  // namespace ui
