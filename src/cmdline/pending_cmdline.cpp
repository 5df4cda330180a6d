// Placeholders until the command-line subsystem lands; each definition here
// goes away when its real one is written.
#include <cstdlib>
#include "archive/driver.h"
#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"
#include "frame/console.h"
#include "host/host.h"

// Keeps the command line as a plain list of words and gives fixed answers about it.
// classify_argument fills arg_table, finish_settings fixes the command, and select_entry accepts
// each entry without consulting the list. Functions that would have to return real input or a
// parsed result mostly abort.
std::vector<std::string> arg_table;
std::vector<int> arg_stored;
char switch_char = 0;
bool end_of_switches = false;
void reset_command_line() {}
// Switches are not told apart: a word such as -p is appended like a file name.
void classify_argument(const char* word) { arg_table.push_back(word); }
bool is_switch_argument(const char*) { std::abort(); }
void parse_switch_group(const char*) { std::abort(); }
bool has_value(const char*) { std::abort(); }
void parse_yes_letters(const char*) { std::abort(); }
void finish_settings() { settings.command = 'X'; }
void print_banner() {}
void print_help() {}
struct NameList {};
NameList name_list;
void name_list_init(NameList&, int) {}
int name_list_add(NameList&, const char*, int*) { std::abort(); }
std::string name_list_get(const NameList&, int) { std::abort(); }
int name_list_count(const NameList&) { std::abort(); }
void build_name_list() {}
// The result is a one-based list position with 0 for no match, so 1 selects every entry.
int select_entry() { return 1; }
int wildcard_match(const char*, const char*) { std::abort(); }
int path_prefix_length(const char*, std::string*, std::string*) { std::abort(); }
void report_unfound_args() {}
int apply_builtin_switches(const char*) { return 0; }

// A nonzero return would count as the user's yes, so no answer is made up.
int ask(QueryKind, const char*) { std::abort(); }
int read_line(char*, int) { std::abort(); }
void trim_blanks(char*) { std::abort(); }
void trim_line(char*) { std::abort(); }
int read_key_flushed() { std::abort(); }
void discard_type_ahead() {}
bool poll_break() { return false; }
void upper_case(char*, size_t) {}
void upper_case_string(char*) {}
void put_char(int) {}
void put_text(const char*) {}
void show_comment(const char*) {}

StdinKind host_stdin_kind() { std::abort(); }
bool host_stdin_at_end() { std::abort(); }
int host_read_terminal_line(char*, int) { std::abort(); }
int host_stdin_getc() { std::abort(); }
int host_read_key_flushed() { std::abort(); }
bool host_key_waiting() { std::abort(); }
// Has no result to hand back, so it can return where the reads above abort.
void host_discard_type_ahead() {}
