// The run sequence: start-up in the order the run depends on, the command
// line, the volume loop, the end-of-run summary; and the exit handler that
// closes what the run left open.
#include "module/run_module.h"

#include "archive/startup_program.h"
#include "archive/volume_set.h"
#include "archive/volumes.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "decode/ahead.h"
#include "entries/file_services.h"
#include "format/crc32.h"
#include "frame/console.h"
#include "frame/critical.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/run.h"
#include "host/host.h"
#include "host/stream.h"

void on_exit_handler() {
    // The worker first, as it reads the archive; then the archive, then the
    // output: the output may still be buffered.
    ahead_stop();
    if (archive_stream) {
        stream_close(archive_stream);
        archive_stream = nullptr;
    }
    if (sink.file) {
        stream_close(sink.file);
        sink.file = nullptr;
    }
    // Every stream is closed before the unfinished output is deleted: a
    // handle still open on it (the carried output of a split file, a stream
    // being closed when the run ended) would keep the delete from taking it.
    stream_close_all();
    volume.carried_output = nullptr;
    if (!current_output_path.empty() && (!settings.keep_partial || current_output_temporary))
        delete_file(current_output_path);
    current_output_path.clear();
    current_output_temporary = false;
    if (settings.debug && settings.debug_letters.find('t') != std::string::npos)
        msg_printf("%6ld ticks\n", static_cast<long>(static_cast<int32_t>(ticks_now() - run_control.start_time)));
    host_console_flush();
    if (host_console_write_failed()) host_stderr_write(msg_disk_full);
}

namespace {

// The whole sequence, on the module's own file or, given archive_path, on
// that file instead (obzpack's look inside).
[[noreturn]] void run_sequence(int argc, char** argv, const char* archive_path) {
    // Start-up, in the order the run depends on.
    host_guard_standard_streams();
    reset_run_records();
    host_forget_stdin_kind();
    totals.exit_code = 0;
    run_control.start_time = ticks_now();
    install_critical_handler();
    crc32_make_table();
    name_list_init(name_list, 16000);
    settings = Settings{};
    clear_exit_handlers();
    add_exit_handler(on_exit_handler);
    // The list runs from the last one: a replacement carried between
    // volumes goes before the rest is closed.
    add_exit_handler(discard_carried_replacement);
    host_set_break_guard(true);
    if (!host_install_break_handler(on_break)) fatal_error(msg_signal_failed);
    volume.volume_name = archive_path ? archive_path : host_own_path(argc > 0 ? argv[0] : nullptr);

    // The command line.
    reset_command_line();
    for (int i = 1; i < argc; ++i) classify_argument(argv[i]);
    // The author's startup program is the user's to refuse (-k), and it
    // belongs to the whole archive, not to names picked from it.
    settings.skip_startup = settings.skip_preset || !command_line.arg_table.empty();
    if (argc > 1) settings.skip_preset = 1;
    if (settings.show_help) {
        print_banner();
        print_help();
        end_run(ErrorCode::ok);
    }

    poll_break();
    process_volumes();
    report_unfound_args();
    if (totals.error_count > 0) fatal_error(msg_found_errors, totals.error_count);
    run_startup_program();
    end_run(totals.exit_code);
}

}  // namespace

void run_module(int argc, char** argv) { run_sequence(argc, argv, nullptr); }

void run_module_on_archive(const char* archive_path, int argc, char** argv) {
    run_sequence(argc, argv, archive_path);
}
