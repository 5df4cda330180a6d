// The process services of the Windows host: text conversion, own path and
// arguments, clock, Ctrl-C and Ctrl-Break, exit, the console output stream
// and free memory.
#include "host/win32/win32_host.h"

#include "host/command_line_words.h"

#include <cstring>
#include <string>
#include <vector>

UINT module_code_page() {
    UINT cp = GetConsoleCP();
    return cp ? cp : GetOEMCP();
}

namespace {

// The characters of a name from the archive that the console's code page
// lacks stand in its bytes as "?HEX;" (host_name_from_archive), which no
// Windows name holds ('?' is reserved): each becomes its character again.
void decode_escaped_characters(std::wstring& wide) {
    size_t at = wide.find(L'?');
    if (at == std::wstring::npos) return;
    std::wstring out(wide, 0, at);
    while (at < wide.size()) {
        uint32_t code = 0;
        size_t end = at + 1;
        if (wide[at] == L'?') {
            while (end < wide.size() && end - at <= 6 &&
                   ((wide[end] >= L'0' && wide[end] <= L'9') || (wide[end] >= L'A' && wide[end] <= L'F'))) {
                code = code << 4 | static_cast<uint32_t>(wide[end] <= L'9' ? wide[end] - L'0' : wide[end] - L'A' + 10);
                ++end;
            }
        }
        if (end > at + 1 && end < wide.size() && wide[end] == L';' && code >= 0x80 && code <= 0x10FFFF &&
            (code < 0xD800 || code > 0xDFFF)) {
            if (code >= 0x10000) {
                out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
                out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                out += static_cast<wchar_t>(code);
            }
            at = end + 1;
        } else {
            out += wide[at++];
        }
    }
    wide = out;
}

}  // namespace

std::wstring wide_of(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    UINT cp = module_code_page();
    int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    decode_escaped_characters(wide);
    return wide;
}

std::string bytes_of(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    UINT cp = module_code_page();
    int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

int single_byte_of(wchar_t c) {
    UINT cp = module_code_page();
    char bytes[4];
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(cp, 0, &c, 1, bytes, sizeof bytes, nullptr, cp == CP_UTF8 ? nullptr : &defaulted);
    return n == 1 && !defaulted ? static_cast<unsigned char>(bytes[0]) : -1;
}

std::string host_native_path(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
}

// A path longer than the classic limit (MAX_PATH, 248 for a directory)
// goes to the system in its full form behind "\\?\", which lifts that limit.
std::wstring wide_path(const std::string& path) {
    std::wstring wide = wide_of(host_native_path(path));
    // Short enough whatever the current directory: no look-up.
    if (wide.size() < 32 || wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    if (full.size() < 248) return wide;
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return wide;
}

std::string host_own_path(const char* argv0) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) break;
        if (n < buffer.size()) return bytes_of(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
    if (argv0 && *argv0) return argv0;
    return "DIZIRU.EXE";
}

// The runtime builds argv in the ANSI code page; the module reads the
// console's. The wide command line is split by the system's rules and
// converted.
char** host_arguments(int argc, char** argv) {
    std::vector<std::wstring> wide = command_line_words(GetCommandLineW());
    if (wide.size() != static_cast<size_t>(argc)) return argv;
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    for (const std::wstring& word : wide) texts.push_back(bytes_of(word));
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

uint32_t host_ticks_now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    uint32_t seconds = static_cast<uint32_t>(now.wHour * 3600 + now.wMinute * 60 + now.wSecond);
    return seconds * 100 + static_cast<uint32_t>(now.wMilliseconds / 10);
}

void host_sleep_seconds(int seconds) {
    ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= until) return;
        if (WaitForSingleObject(break_event(), static_cast<DWORD>(until - now)) == WAIT_OBJECT_0)
            host_act_on_break();
    }
}

uint64_t host_free_memory() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

// ---------------------------------------------------------------------------
// Ctrl-C and Ctrl-Break, and the end of the console. The system calls the
// control handler in a thread of its own. With the guard clear it declines a
// Ctrl-C or Ctrl-Break, and the system's own handler ends the process at
// once; with the guard set it records the break and wakes any wait for
// input, where the main thread acts on it.
//
// A closed console window, a logoff or a shutdown ends the process as soon
// as the handler returns, and the system allows a few seconds before it
// ends it anyway. The handler records a break whatever the guard (the guard
// is clear only for the short open of a volume file), wakes the main thread,
// and waits for it: the main thread cleans up as after any break (the
// unfinished output and its temporaries deleted) and ends the process
// itself. A clean-up already under way is waited for the same way.
namespace {

volatile LONG break_guard = 1;
volatile LONG break_pending = 0;
volatile LONG cleaning_up = 0;
void (*break_action_fn)() = nullptr;
HANDLE main_thread = nullptr;

void wake_main_thread() {
    InterlockedExchange(&break_pending, 1);
    SetEvent(break_event());
    // A read of redirected input that blocks the main thread is cancelled,
    // so that the break acts at once there too.
    if (main_thread) CancelSynchronousIo(main_thread);
}

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (!cleaning_up) wake_main_thread();
        // The main thread ends the process, this thread with it; should it
        // be gone already, the system ends the process when this returns.
        if (main_thread) WaitForSingleObject(main_thread, INFINITE);
        return TRUE;
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (cleaning_up) return TRUE;
    if (!break_guard) return FALSE;
    wake_main_thread();
    return TRUE;
}

// The fault seam's close of the console: the system calls the control
// handler on a thread of its own, and so does this.
DWORD WINAPI deliver_close_event(LPVOID) {
    on_console_event(CTRL_CLOSE_EVENT);
    return 0;
}

void close_console_if_planned(const char* bytes, size_t count) {
    static const std::string planned = host_injected_close_text();
    static bool delivered = false;
    if (planned.empty() || delivered || std::string(bytes, count).find(planned) == std::string::npos) return;
    delivered = true;
    HANDLE thread = CreateThread(nullptr, 0, deliver_close_event, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
}

}  // namespace

HANDLE break_event() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

bool host_install_break_handler(void (*break_action)()) {
    break_action_fn = break_action;
    break_event();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // A console started with Ctrl-C turned off (CREATE_NEW_PROCESS_GROUP)
    // gets it back: the module decides itself what a break does.
    SetConsoleCtrlHandler(nullptr, FALSE);
    return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

void host_set_break_guard(bool set) {
    if (!set) host_act_on_break();
    InterlockedExchange(&break_guard, set ? 1 : 0);
}

bool host_break_pending() { return break_pending != 0; }

void host_begin_break_clean_up() { InterlockedExchange(&cleaning_up, 1); }

void host_act_on_break() {
    if (break_pending && break_action_fn) {
        InterlockedExchange(&break_pending, 0);
        ResetEvent(break_event());
        break_action_fn();
    }
}

// A standard handle that the parent gave none (a GUI parent, a service) gets
// the NUL device, so that reads end and writes go nowhere instead of
// failing on an invalid handle.
void host_guard_standard_streams() {
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        HANDLE h = GetStdHandle(which[i]);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
        HANDLE nul = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which[i], nul);
    }
}

void host_exit(int code) {
    host_console_flush();
    ExitProcess(static_cast<UINT>(code));
}

// ---------------------------------------------------------------------------
// Console output. Standard output is a DOS text stream: each LF goes out as
// CR LF (an LF that already follows a CR stays alone, so the "\r\n" of the
// retry dialogue is not doubled). Bytes go unconverted: they are in the
// console's code page already. On a console every write is flushed.
namespace {

char out_buffer[16384];
size_t out_len = 0;
bool out_failed = false;
int out_is_console = -1;
char last_byte = 0;

void write_handle(DWORD which, const char* p, size_t n) {
    HANDLE h = GetStdHandle(which);
    while (n > 0) {
        DWORD written = 0;
        DWORD chunk = n > 65536 ? 65536 : static_cast<DWORD>(n);
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
            if (which == STD_OUTPUT_HANDLE) out_failed = true;
            return;
        }
        p += written;
        n -= written;
    }
}

void put_byte(char c) {
    if (out_len == sizeof out_buffer) host_console_flush();
    out_buffer[out_len++] = c;
}

}  // namespace

void host_console_flush() {
    if (out_len) {
        size_t n = out_len;
        out_len = 0;
        write_handle(STD_OUTPUT_HANDLE, out_buffer, n);
    }
}

// A console has every write flushed already.
void host_console_show() {}

void host_console_write(const char* bytes, size_t count) {
    if (out_is_console < 0) {
        DWORD mode;
        out_is_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? 1 : 0;
    }
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n' && last_byte != '\r') put_byte('\r');
        put_byte(bytes[i]);
        last_byte = bytes[i];
    }
    if (out_is_console) host_console_flush();
    close_console_if_planned(bytes, count);
}

bool host_console_write_failed() { return out_failed; }

void host_stderr_write(const char* text) { write_handle(STD_ERROR_HANDLE, text, std::strlen(text)); }
