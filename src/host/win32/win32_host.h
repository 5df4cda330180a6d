// Internals shared by the files of the Windows host.
//
// Text of names: names from the archive are bytes of the OEM code page and
// the user types in the console's code page (which is the OEM one unless
// the user changed it). Paths reach the host as such bytes; each call to the
// OS converts them to UTF-16 with the console's input code page, or with
// the OEM code page when there is no console. Both '/' and '\' separate.
#pragma once

#include <windows.h>

#include <string>

#include "host/device_dialogue.h"
#include "host/dos_device_name.h"
#include "host/host.h"

// The path with every '/' turned into '\'.
std::string host_native_path(const std::string& path);

// The code page of the bytes the module works with.
UINT module_code_page();
std::wstring wide_of(const std::string& bytes);
std::string bytes_of(const std::wstring& wide);
// The one byte that stands for c in that code page, or -1 when there is
// none.
int single_byte_of(wchar_t c);
// The path as the wide-character calls want it ('/' becomes '\').
std::wstring wide_path(const std::string& path);

// The Windows handle behind a host handle (INVALID_HANDLE_VALUE for none),
// and the path it was opened with (for the retry dialogue).
HANDLE win_handle(HostHandle h);
// The handle of the file h for reads at a position, apart from h's own (a
// read at an offset moves a handle's position); INVALID_HANDLE_VALUE when
// there is none. Safe on any thread; closed with h.
HANDLE win_reader_handle(HostHandle h);
const std::string& win_handle_path(HostHandle h);

// Set by the console control handler, waited on by every wait for input.
HANDLE break_event();

// Repeats a failed device operation as long as the user asks for it: the
// fault seam is asked before each attempt, a failure with a Windows error
// code of 19 to 31 goes to the retry dialogue. Returns the last outcome;
// GetLastError() tells the cause of a failure.
template <class Call>
bool device_call(HostOp op, bool is_write, const std::string& path, Call call) {
    for (;;) {
        bool ok;
        if (int e = host_injected_fault(op)) {
            SetLastError(static_cast<DWORD>(e));
            ok = false;
        } else {
            ok = call();
        }
        if (ok) return true;
        DWORD error = GetLastError();
        if (!host_device_error_retry(static_cast<int>(error), is_write, path)) {
            SetLastError(error);
            return false;
        }
    }
}

// A DOS date-time (local time) as a file time and back; times outside 1980
// to 2107 are held at the first and the last DOS time.
bool file_time_of(uint32_t dos_date_time, FILETIME* file_time);
// Seconds and nanoseconds since 1970 (UTC) as a file time.
bool utc_file_time(int64_t seconds, uint32_t nanoseconds, FILETIME* file_time);
uint32_t dos_time_of(const FILETIME& file_time);

// Opens path as host_open does; with exclusive the file must not exist and
// is created.
HostHandle open_path(const std::string& path, HostAccess access, HostCreate create, HostShare share,
                     bool exclusive);
// The share flags of a DOS sharing mode.
DWORD share_flags(HostShare share);
// A Windows handle of its own kept as a host handle.
HostHandle keep_handle(HANDLE handle, const std::string& path);
