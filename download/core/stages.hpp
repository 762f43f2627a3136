// The download run as its stages (Stage, run_state.hpp), in one place.
#pragma once

#include "run_state.hpp"

namespace dl {

// Takes the run through its stages in order, s.stage naming the one under
// way. A stage that ends the run early throws Stop (exit code 1) or, in the
// checks, NotWritten (exit code 3); s.stage then tells which it was.
void run_stages(DownloadRun& s);

}  // namespace dl
