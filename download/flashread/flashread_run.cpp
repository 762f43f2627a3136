// flashread's run: its command line, the port, the phone's boot ROM, and the
// command (run_modes.cpp) that reads and writes the files.
#include "flashread/flashread_run.hpp"

#include "core/serial_port.hpp"
#include "core/services.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "flashread/output_files.hpp"
#include "flashread/run_modes.hpp"

namespace dl {

namespace {

int idle_or_interrupt(SerialPort* port) {
    if (services().interrupt_requested()) return kErrInterrupted;
    return services().idle(port);
}

// Waits for the phone's boot ROM, then reads what the command wants; the
// exit code.
int read_phone(const FlashreadOptions& o, Console& con, SerialPort* port) {
    try {
        BootRomReader reader(port, con);
        reader.stop_requested = services().interrupt_requested;
        reader.wait_for_phone();
        switch (o.command) {
        case ReadCommand::Sectors: return run_sectors(o, con, reader);
        case ReadCommand::Backup: return run_backup(o, con, reader);
        case ReadCommand::Dump: return run_dump(o, con, reader);
        case ReadCommand::Range: return run_range(o, con, reader);
        }
    } catch (const ReadFailure& f) {
        con.print("\n%s Nothing was written.\n", f.message.c_str());
    }
    return 1;
}

}  // namespace

int run_flashread(const std::vector<std::string>& args, Console& con) {
    con.print("flashread: reads the phone's flash through its boot ROM; it writes nothing into the phone.\n");
    FlashreadOptions o;
    std::string error;
    if (!parse_flashread_command_line(args, o, error)) {
        con.print("\n%s\n", error.c_str());
        con.puts(flashread_usage());
        return 1;
    }
    if (o.help) {
        con.puts(flashread_usage());
        return 0;
    }
    // Outputs whose names are known now are checked before the phone is.
    if (o.command == ReadCommand::Sectors && o.firmware &&
        !check_free(con, {o.firmware->slotTableFile, o.firmware->nameTableFile}, o.overwrite))
        return 1;
    if ((o.command == ReadCommand::Dump || o.command == ReadCommand::Range) && !check_free(con, {o.file}, o.overwrite))
        return 1;

    services().catch_interrupt();
    set_idle_hook(idle_or_interrupt);
    con.print("Opening COM%d\n", o.port_index + 1);
    SerialPort* port = open_port(o.port_index, kBootRomRate, 'N', 8, 1);
    if (port->status < 0) {
        con.print("\nCannot open COM%d (status %d): is it there, and not in use by another program?\n",
                  o.port_index + 1, port->status);
        port->ops.close_port(port);
        set_idle_hook(nullptr);
        return 1;
    }
    const int code = read_phone(o, con, port);
    port->ops.close_port(port);
    set_idle_hook(nullptr);
    con.print("Switch the phone off now: it stays in its boot ROM until you do.\n");
    return code;
}

}  // namespace dl
