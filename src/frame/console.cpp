// Console and questions: the yes/no question, line input from a terminal or
// from redirected input, single keys, the type-ahead, the break poll,
// upper-casing and the display of comments.
#include "frame/console.h"

#include <cstring>
#include <string>

#include "common/records.h"
#include "format/ascii.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/run.h"
#include "host/host.h"

namespace {

const char answer_hint[] = "Yes, No, or Quit? ";
const char answer_list[] = "Yes, No, Quit, Always, Skip, Global, Command? ";

// Whether answer (non-empty, upper case) is a prefix of word.
bool abbreviates(const char* answer, const char* word) {
    size_t n = std::strlen(answer);
    return n <= std::strlen(word) && std::strncmp(answer, word, n) == 0;
}

void refuse_answer() {
    discard_type_ahead();
    put_char(7);
    msg_printf("%s", answer_hint);
}

// Redirected input is a text stream: CR LF reads as LF, Ctrl-Z ends the
// data. One byte of look-ahead (console_input) decides whether a CR belongs
// to a line end.

int text_getc() {
    int c;
    if (console_input.pending_byte >= 0) {
        c = console_input.pending_byte;
        console_input.pending_byte = -1;
    } else {
        c = host_stdin_getc();
    }
    if (c == 0x1A) return -1;
    if (c == '\r') {
        int next = host_stdin_getc();
        if (next == '\n') return '\n';
        console_input.pending_byte = next;  // -1 stays -1: the end is seen again
    }
    return c;
}

}  // namespace

int ask(QueryKind kind, const char* question) {
    if (question) msg_printf("%s", question);
    if (settings.flush_type_ahead) discard_type_ahead();
    char buffer[80];
    for (;;) {
        read_line(buffer, sizeof buffer);
        char* answer = buffer;
        while (*answer == ' ') ++answer;
        if (*answer == 0) {
            refuse_answer();
            continue;
        }
        upper_case_string(answer);
        if (std::strcmp(answer, "?") == 0) {
            msg_printf("%s", kind != QueryKind::plain ? answer_list : answer_hint);
            continue;
        }
        if (abbreviates(answer, "NO")) return 0;
        if (abbreviates(answer, "YES")) return 1;
        if (abbreviates(answer, "QUIT")) end_run(ErrorCode::warning);
        if (kind != QueryKind::plain && abbreviates(answer, "GLOBAL")) {
            settings.assume_yes = 1;
            return 1;
        }
        refuse_answer();
    }
}

int read_line(char* buffer, int size) {
    if (size <= 0) return 0;
    host_console_flush();
    if (host_stdin_kind() == StdinKind::terminal) {
        // The terminal edits the line; its echo of the line end already moves
        // the cursor to the next line, so no newline is printed here.
        int limit = size < 127 ? size : 127;  // the carriage return included
        int n = host_read_terminal_line(buffer, limit - 1);
        if (n < 0) fatal_error(msg_read_error);
        buffer[n] = 0;
        return n;
    }
    int stored = 0;
    for (;;) {
        int c = text_getc();
        if (c < 0) fatal_error(msg_read_error);
        if (c == '\n') break;
        if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = 0;
    return stored;
}

void trim_blanks(char* text) {
    int last = -1;
    for (int i = 0; text[i]; ++i)
        if (text[i] != ' ' && text[i] != '\t') last = i;
    if (last < 0) {
        text[0] = 0;
        return;
    }
    int first = 0;
    while (text[first] == ' ' || text[first] == '\t') ++first;
    int length = last - first + 1;
    std::memmove(text, text + first, static_cast<size_t>(length));
    text[length] = 0;
}

void trim_line(char* text) {
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;
    trim_blanks(text);
}

int read_key_flushed() {
    host_console_flush();
    StdinKind kind = host_stdin_kind();
    if (kind == StdinKind::null_device) fatal_error(msg_read_error);
    if (kind == StdinKind::file && host_stdin_at_end()) fatal_error(msg_read_error);
    int c = host_read_key_flushed();
    if (c < 0) fatal_error(msg_read_error);
    return c;
}

void discard_type_ahead() {
    // A terminal may also hold a line not yet ended with Enter: the host
    // drops everything the terminal holds, whether or not a key shows.
    poll_break();
    host_discard_type_ahead();
}

bool input_repeats_itself(int rounds) {
    const int rounds_given = 3;
    return rounds >= rounds_given && host_stdin_kind() != StdinKind::terminal;
}

bool poll_break() {
    if (host_break_pending()) host_act_on_break();
    return host_key_waiting();
}

void upper_case(char* buffer, size_t count) {
    // ASCII letters here, bytes from 0x80 up by the host's country case map.
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(buffer[i]);
        buffer[i] = c < 0x80 ? ascii_upper(buffer[i]) : static_cast<char>(host_country_upper(c));
    }
}

void upper_case_string(char* text) { upper_case(text, std::strlen(text)); }

void put_char(int c) {
    char byte = static_cast<char>(c);
    host_console_write(&byte, 1);
}

void put_text(const char* text) { host_console_write(text, std::strlen(text)); }

namespace {

// Whether the escape character at p begins a control string: OSC (ESC ]),
// DCS (ESC P), SOS (ESC X), PM (ESC ^) or APC (ESC _). Those reach beyond the
// screen (the clipboard, the window title, the terminal's settings), where
// CSI sequences (ESC [) only colour the text and move the cursor.
bool begins_control_string(const unsigned char* p) {
    unsigned char next = p[1];
    return next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_';
}

}  // namespace

void show_comment(const char* text) {
    // Byte by byte; the bytes go out as one write. With -a the escape of a
    // control string is masked as well, so the rest of it shows as text.
    std::string shown;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        if (settings.ansi_comments == 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
        else if (c == 0x1B && begins_control_string(p)) c = '?';
        shown += static_cast<char>(c);
    }
    host_console_write(shown.data(), shown.size());
}
