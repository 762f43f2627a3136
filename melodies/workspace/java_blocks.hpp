// The melody area's 64 KB blocks are shared with the phone's Java
// applications: an image that reaches blocks the last confirmed flash from
// this folder did not reach erases whatever Java kept there. What such a
// "Flash!" reaches, whether a backup in the program folder holds those
// blocks, and the question the owner is asked before anything is written.
#pragma once

#include <cstdint>
#include <string>

#include "image/image.hpp"
#include "model/platform.hpp"
#include "stock/stock.hpp"

namespace melodies {

struct JavaBlocks {
    int reached = 0;  // blocks the image takes, counted from the top of the area
    int before = 0;   // blocks the last confirmed flash from this folder took
    // The blocks this image reaches and the last one did not.
    int fresh() const { return reached > before ? reached - before : 0; }
    std::uint32_t freshLow() const;   // address of the lowest of them
    std::uint32_t freshHigh() const;  // last address of the highest of them
    // A finished backup in the program folder (its folder name) with a file
    // for every fresh block; empty when there is none.
    std::string backupFolder;
};

// The blocks an image of `build` reaches (0 when "Flash!" writes no image).
int imageBlocks(const ImageBuild& build);

// `reached` blocks against the record of `before`, with the backups of
// `fw` in `programDir` (backup-VERSION-*) looked through for the fresh ones.
JavaBlocks javaBlocks(FileSystem& fs, const std::string& programDir, const stock::FirmwareProfile& fw, int reached,
                      int before);

// The question before such a "Flash!": how many blocks, where, that Java
// applications there are lost, and the backup that holds them, or the
// command (`backupCommand`) that makes one.
std::string javaBlocksQuestion(const JavaBlocks& blocks, const std::string& backupCommand);

}  // namespace melodies
