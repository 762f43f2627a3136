// The smallest 32-bit program of the tier: it proves that a 32-bit Windows
// program starts in the tier's Wine prefix before any case relies on it.
#include <cstdio>

int main()
{
    std::puts("a 32-bit program started");
    return 0;
}
