// flashread's run: its command line, the port, the phone's boot ROM, and the
// command (run_modes.cpp) that reads and writes the files.
#include "flashread/flashread_run.hpp"

#include "core/serial_port.hpp"
#include "core/services.hpp"
#include "flashread/backup_run.hpp"
#include "flashread/boot_rom_reader.hpp"
#include "flashread/output_files.hpp"
#include "flashread/restore_run.hpp"
#include "flashread/run_modes.hpp"

namespace dl {

namespace {

// The interrupt is asked for before idling, so a Ctrl+C ends any port wait with kErrInterrupted,
// which the reader's fail_line turns into "Stopped by Ctrl+C.".
int idle_or_interrupt(SerialPort* port) {
    if (services().interrupt_requested()) return kErrInterrupted;
    return services().idle(port);
}

// Waits for the phone's boot ROM, then reads what the command wants; the
// exit code.
int read_phone(const FlashreadOptions& o, Console& con, SerialPort* port, BackupState& backup) {
    try {
        BootRomReader reader(port, con);
        // The reader takes the services' function itself and calls it before each command.
        reader.stop_requested = services().interrupt_requested;
        reader.wait_for_phone();
        switch (o.command) {
        case ReadCommand::Sectors: return run_sectors(o, con, reader);
        case ReadCommand::Backup: return run_backup(o, con, reader, backup);
        case ReadCommand::Dump: return run_dump(o, con, reader);
        case ReadCommand::Range: return run_range(o, con, reader);
        // Restore is handed to run_restore before the port is opened, so it never reaches this
        // switch; if it did, it would end with exit code 1.
        case ReadCommand::Restore: break;
        }
    } catch (const ReadFailure& f) {
        // Any reader failure, from the handshake or from a command, ends here with exit code 1 and
        // the user's message.
        con.print("\n%s Nothing was written.\n", f.message.c_str());
    }
    return 1;
}

}  // namespace

int run_flashread_command(const FlashreadOptions& o, Console& con, std::string* folder_out) {
    // Restore opens and handles the port itself, so none of the steps below apply to it.
    if (o.command == ReadCommand::Restore) return run_restore(o, con);
    // Outputs whose names are known now are checked before the phone is.
    if (o.command == ReadCommand::Sectors && o.firmware &&
        !check_free(con, {o.firmware->slotTableFile, o.firmware->nameTableFile}, o.overwrite))
        return 1;
    if ((o.command == ReadCommand::Dump || o.command == ReadCommand::Range) && !check_free(con, {o.file}, o.overwrite))
        return 1;
    BackupState backup;
    if (o.command == ReadCommand::Backup && !prepare_backup(o, con, backup)) return 1;

    services().catch_interrupt();
    set_idle_hook(idle_or_interrupt);
    con.print("Opening COM%d\n", o.port_index + 1);
    SerialPort* port = open_port(o.port_index, kBootRomRate, 'N', 8, 1);
    // A port object is returned even when opening fails, so it is still closed and the idle hook
    // cleared before returning.
    if (port->status < 0) {
        con.print("\nCannot open COM%d (status %d): is it there, and not in use by another program?\n",
                  o.port_index + 1, port->status);
        port->ops.close_port(port);
        set_idle_hook(nullptr);
        return 1;
    }
    int code = read_phone(o, con, port, backup);
    port->ops.close_port(port);
    set_idle_hook(nullptr);
    // The backup is finished only after the port is closed, and only when the reading ended with
    // code 0.
    if (code == 0 && o.command == ReadCommand::Backup) code = finish_backup(o, con, backup);
    // The folder is handed back whatever the exit code, so a caller can name the folder of a
    // backup that was broken off.
    if (folder_out) *folder_out = backup.folder;
    con.print("Switch the phone off now: it stays in its boot ROM (or its flash loader) until you do.\n");
    return code;
}

int run_flashread(const std::vector<std::string>& args, Console& con) {
    FlashreadOptions o;
    std::string error;
    const bool parsed = parse_flashread_command_line(args, o, error);
    // The opening line is chosen before any error is reported, so a malformed restore command line
    // is announced as read-only.
    if (parsed && o.command == ReadCommand::Restore && !o.help)
        con.print("flashread restore: writes a backup folder back into the phone, checked first.\n");
    else
        con.print("flashread: reads the phone's flash through its boot ROM; it writes nothing into the phone.\n");
    if (!parsed) {
        con.print("\n%s\n", error.c_str());
        con.puts(flashread_usage());
        return 1;
    }
    if (o.help) {
        con.puts(flashread_usage());
        return 0;
    }
    return run_flashread_command(o, con);
}

}  // namespace dl
