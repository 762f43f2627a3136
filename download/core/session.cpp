#include "session.hpp"

namespace dl {

std::string rule(char c) { return std::string(79, c) + "\n"; }

void fail_framed(Session& s, const std::string& message) {
    s.con.puts("\n" + rule('-') + message + rule('-'));
    throw Stop{};
}

void fail_link(Session& s, int code) {
    s.con.puts("\n" + rule('-'));
    s.con.print("ERROR 5: Lost the serial link to mobile. Status = %d\n", code);
    s.con.puts(rule('-'));
    throw Stop{};
}

void ask(Session& s, const char* question) {
    s.con.print("\n%s", question);
    s.con.print("%c\n", 'y');
}

void pause_ms(Session& s, int ms) {
    if (s.port)
        idle_wait(s.port, ms);
    else
        busy_wait_ms(ms);
}

}  // namespace dl
