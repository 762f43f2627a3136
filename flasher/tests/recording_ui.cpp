/*
 * Checks whether any status the test UI recorded equals the given text.
 */
#include "recording_ui.hpp"

#include <algorithm>

namespace flasher::test {

bool RecordingUi::saw(const std::string& text) const {
    // Compares whole text only and ignores colour; no statuses means false.
    return std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) { return s.first == text; });
}

}  // namespace flasher::test
