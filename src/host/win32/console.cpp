// Console input on the Windows host: what standard input is (GetFileType),
// edited lines (ReadConsoleA in line mode), single keys and the keys typed
// ahead (ReadConsoleInputW, PeekConsoleInputW, FlushConsoleInputBuffer),
// bytes of redirected input (ReadFile), and the country case map.
//
// Every wait for console input also waits for the break event, so that a
// Ctrl-C or Ctrl-Break typed during the wait acts at once.
#include "host/win32/win32_host.h"

namespace {

HANDLE stdin_handle() { return GetStdHandle(STD_INPUT_HANDLE); }

bool stdin_is_console() {
    DWORD mode;
    return GetConsoleMode(stdin_handle(), &mode) != 0;
}

// Waits until the console has input or a break is pending; false for a
// break.
bool wait_for_console() {
    HANDLE waits[2] = {break_event(), stdin_handle()};
    for (;;) {
        if (host_break_pending()) return false;
        DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return false;
        if (r == WAIT_OBJECT_0 + 1) return true;
        if (r == WAIT_FAILED) return true;
    }
}

// The console's mode for the length of one read, put back afterwards.
struct ConsoleMode {
    DWORD saved = 0;
    bool changed = false;
    void apply(DWORD wanted) {
        if (GetConsoleMode(stdin_handle(), &saved) && saved != wanted && SetConsoleMode(stdin_handle(), wanted))
            changed = true;
    }
    ~ConsoleMode() {
        if (changed) SetConsoleMode(stdin_handle(), saved);
    }
};

// The byte a key stands for in the console's code page, or -1 for a key
// event that brings no character (a key release, a shift key, ...).
int key_byte(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return -1;
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    return c == 0 ? -1 : single_byte_of(c);
}

// A break cancels a blocked read (see the control handler): it acts, and
// the read starts again.
int read_redirected_byte() {
    for (;;) {
        unsigned char byte;
        DWORD n = 0;
        if (ReadFile(stdin_handle(), &byte, 1, &n, nullptr)) return n == 1 ? byte : -1;
        if (GetLastError() != ERROR_OPERATION_ABORTED || !host_break_pending()) return -1;
        host_act_on_break();
    }
}

}  // namespace

// Asked of the system at each call: nothing is kept to forget.
void host_forget_stdin_kind() {}

StdinKind host_stdin_kind() {
    switch (GetFileType(stdin_handle())) {
    case FILE_TYPE_DISK:
        return StdinKind::file;
    case FILE_TYPE_CHAR:
        // A character device that is no console: NUL, or a serial line,
        // which the module treats alike (no keys come from it).
        return stdin_is_console() ? StdinKind::terminal : StdinKind::null_device;
    default:
        return StdinKind::other;
    }
}

bool host_stdin_at_end() {
    LARGE_INTEGER zero{}, at{}, size{};
    if (!SetFilePointerEx(stdin_handle(), zero, &at, FILE_CURRENT) || !GetFileSizeEx(stdin_handle(), &size))
        return true;
    return at.QuadPart >= size.QuadPart;
}

int host_read_terminal_line(char* buffer, int max_chars) {
    host_console_flush();
    // The console edits the line; Enter ends it with CR LF.
    ConsoleMode mode;
    mode.apply(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    int stored = 0;
    for (;;) {
        if (!wait_for_console()) {
            host_act_on_break();
            continue;
        }
        char chunk[512];
        DWORD n = 0;
        if (!ReadConsoleA(stdin_handle(), chunk, sizeof chunk, &n, nullptr)) {
            if (GetLastError() == ERROR_OPERATION_ABORTED) continue;  // a break came
            return -1;
        }
        if (n == 0) {
            if (host_break_pending()) continue;
            return -1;
        }
        for (DWORD i = 0; i < n; ++i) {
            if (chunk[i] == '\n') return stored;
            if (chunk[i] == '\r') continue;
            if (stored < max_chars) buffer[stored++] = chunk[i];
        }
    }
}

int host_stdin_getc() { return read_redirected_byte(); }

int host_read_key_flushed() {
    host_console_flush();
    if (!stdin_is_console()) return read_redirected_byte();
    FlushConsoleInputBuffer(stdin_handle());
    // Ctrl-C stays a break (processed input), the key is not echoed.
    ConsoleMode mode;
    mode.apply(ENABLE_PROCESSED_INPUT);
    for (;;) {
        if (!wait_for_console()) {
            host_act_on_break();
            continue;
        }
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(stdin_handle(), &record, 1, &n)) return -1;
        if (n == 1) {
            int byte = key_byte(record);
            if (byte >= 0) return byte;
        }
    }
}

bool host_key_waiting() {
    if (!stdin_is_console()) return false;
    // Events that bring no key (releases, mouse, focus) are taken away, so
    // that a waiting key is seen behind them.
    for (;;) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!PeekConsoleInputW(stdin_handle(), &record, 1, &n) || n == 0) return false;
        if (key_byte(record) >= 0) return true;
        ReadConsoleInputW(stdin_handle(), &record, 1, &n);
    }
}

void host_discard_type_ahead() {
    if (stdin_is_console()) FlushConsoleInputBuffer(stdin_handle());
}

// Upper case of the bytes 0x80 to 0xFF in the console's code page, by the
// system's own case rules (LCMapStringW on each byte's character), made
// once per run. A byte whose upper case has no single byte in the code page
// stays as it is.
unsigned char host_country_upper(unsigned char c) {
    static const auto map = [] {
        struct Map {
            unsigned char upper[128];
        } m;
        for (int i = 0; i < 128; ++i) {
            m.upper[i] = static_cast<unsigned char>(0x80 + i);
            std::wstring wide = wide_of(std::string(1, static_cast<char>(0x80 + i)));
            if (wide.size() != 1) continue;
            wchar_t upper_char = wide[0];
            if (LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), 1, &upper_char, 1) != 1)
                upper_char = wide[0];
            int upper = single_byte_of(upper_char);
            if (upper >= 0) m.upper[i] = static_cast<unsigned char>(upper);
        }
        return m;
    }();
    return c < 0x80 ? c : map.upper[c - 0x80];
}
