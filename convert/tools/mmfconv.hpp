// mmfconv's command line, whatever the platform's entry point: arguments
// in UTF-8 (file names too); returns the exit code (0 done, 1 refused or
// failed, 2 usage).
#pragma once

int mmfconvMain(int argc, char** argv);
