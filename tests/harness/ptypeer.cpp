// ptypeer <link>: a minimal native serial peer for the Wine harness. It opens
// a pseudo-terminal, publishes the slave at <link> and answers every byte it
// receives with that byte plus one, until it is killed.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string linkPath;

void removeLink(int) {
    unlink(linkPath.c_str());
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ptypeer <link path>\n");
        return 2;
    }
    linkPath = argv[1];
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("ptypeer: pseudo-terminal");
        return 1;
    }
    const char* slaveName = ptsname(master);
    // Holding the slave open keeps the master readable while no program has
    // the port open (otherwise reads fail with EIO between two openers).
    const int slave = open(slaveName, O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    unlink(linkPath.c_str());
    if (symlink(slaveName, linkPath.c_str()) != 0) {
        std::perror("ptypeer: symlink");
        return 1;
    }
    signal(SIGTERM, removeLink);
    signal(SIGINT, removeLink);
    unsigned char buf[256];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            usleep(10000);
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(buf[i] + 1);
        if (write(master, buf, static_cast<size_t>(n)) != n) return 1;
    }
}
