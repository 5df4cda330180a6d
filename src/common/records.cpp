/*
 * Defines the run-wide records that the layers share and puts them back to their start values
 * together, so that one process can go through several runs.
 */
#include "common/records.h"

Settings settings;
ArchiveHeader header;
RunTotals totals;
VolumeState volume;
OutputSink sink;
std::string current_output_path;
bool current_output_temporary = false;
Stream* archive_stream = nullptr;
CommandLine command_line;
RunControl run_control;
NameList name_list;
ConsoleInput console_input;
RepeatedAnswers repeated_answers;
std::vector<PendingDirectory> pending_directories;

void reset_run_records() {
    settings = Settings{};
    header = ArchiveHeader{};
    totals = RunTotals{};
    volume = VolumeState{};
    sink = OutputSink{};
    current_output_path.clear();
    current_output_temporary = false;
    archive_stream = nullptr;
    command_line = CommandLine{};
    // The hooks a test sets stay: they say how the test runs, not where the
    // run stands.
    RunControl hooks = run_control;
    // This also drops the exit handlers and the fatal banner, so they have to be registered after
    // the reset; a reset_command_line called earlier would lose its banner.
    run_control = RunControl{};
    run_control.end_hook = hooks.end_hook;
    run_control.bad_data_pause = hooks.bad_data_pause;
    console_input = ConsoleInput{};
    repeated_answers = RepeatedAnswers{};
    pending_directories.clear();
}
