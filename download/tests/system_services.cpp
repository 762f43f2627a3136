// Puts the operating system's services in before any test runs: the tests of
// this program open real ports (a pseudo-terminal, a COM port of the Wine
// prefix) through the system's driver.
#include "os/os_services.hpp"

namespace {

const bool kInstalled = (dl::use_services(dl::os_services()), true);

}  // namespace
