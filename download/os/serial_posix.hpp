// The termios driver of the serial port layer (Linux and other POSIX
// systems).
#pragma once

#include <string>

namespace dl {

// The device that port number index (0 = COM1) opens: the environment
// variable DOWNLOAD_COM<n> when it is set (n = index + 1), otherwise
// /dev/ttyUSB<index>, the name USB serial cables get.
std::string posix_port_path(int index);

// The file descriptor of an open termios port, or -1.
struct SerialPort;
int posix_port_fd(const SerialPort* port);

}  // namespace dl
