// Commands and switches: every command-line word becomes a switch group, the
// target directory or a file-name argument; finish_settings settles them.
#pragma once

#include <string>
#include <vector>

// The file-name arguments in the order given (at most 64), and for each how
// many names it put into the NameList.
constexpr int max_arguments = 64;
extern std::vector<std::string> arg_table;
extern std::vector<int> arg_stored;

// Parser state: the switch prefix ('-' or '/', 0 before the first switch
// group) and whether "--" (or "//") ended the switches.
extern char switch_char;
extern bool end_of_switches;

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
