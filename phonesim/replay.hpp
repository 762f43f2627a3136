// phonesim --replay TRACE: the phone's side of a recorded serial trace,
// played back on the pseudo-terminal against a host, which must send what
// the recorded host sent.
#pragma once

#include <string>

namespace phonesim {

// Exit codes: 0 the host sent what the trace holds, 1 it differed or fell
// silent (the place is printed), 2 the trace or the terminal failed.
int runReplay(const std::string& tracePath, const std::string& link, bool quiet);

}  // namespace phonesim
