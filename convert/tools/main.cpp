// mmfconv's entry point where the command line is already UTF-8 text.
#include "mmfconv.hpp"

int main(int argc, char** argv) { return mmfconvMain(argc, argv); }
