#include <cstdio>

int main() {
    std::fputs("download: the flash download tool is not built yet\n", stderr);
    return 1;
}
