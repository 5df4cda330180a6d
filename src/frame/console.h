// Console and questions: yes/no questions, line input, single keys, the
// type-ahead, the break poll, upper-casing, comments.
#pragma once

#include <cstddef>

// The class of a question, in the order of the -z letters "ACKMNORV".
enum class QueryKind {
    plain = 0,
    append = 1,
    create_directory = 2,
    disk_space = 3,
    ok_to_extract = 4,
    new_filename = 5,
    overwrite = 6,
    erase_type_ahead = 7,
    next_volume = 8,
};

// Asks a yes/no question (question may be null). 1 yes, 0 no; QUIT ends the
// run with exit code 1; GLOBAL (non-zero kinds) sets assume_yes, returns 1.
int ask(QueryKind kind, const char* question);
// One line of input into buffer (no line end); returns the count stored.
int read_line(char* buffer, int size);
void trim_blanks(char* text);
void trim_line(char* text);
int read_key_flushed();
void discard_type_ahead();
// Whether a question should stop being asked: the same failure has come
// back for the rounds given, each time answered the same way, and the
// answers come from redirected input (a pipe of "yes" would answer forever).
// A user at a terminal is always asked again.
bool input_repeats_itself(int rounds);
// Lets a pending Ctrl-Break act; true when a key is waiting.
bool poll_break();
void upper_case(char* buffer, size_t count);
void upper_case_string(char* text);
void put_char(int c);
void put_text(const char* text);
void show_comment(const char* text);
