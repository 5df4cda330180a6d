// Commands and switches: every command-line word becomes a switch group, the
// target directory or a file-name argument; finish_settings settles them.
#pragma once

#include <string>
#include <vector>

// The most file-name arguments the command line keeps (command_line.arg_table).
constexpr int max_arguments = 64;

// Parser state and argument table back to empty; registers the banner that
// fatal errors show.
void reset_command_line();
void classify_argument(const char* word);
bool is_switch_argument(const char* word);
void parse_switch_group(const char* word);
bool has_value(const char* rest);
void parse_yes_letters(const char* letters);
void finish_settings();
void print_banner();
void print_help();
