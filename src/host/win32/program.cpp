// Starting a program after the run (the archive's startup program):
// CreateProcessW on the program's own path, its arguments quoted the way the
// C runtime of the program splits them again, from its directory, with the
// standard handles inherited.
#include "host/win32/win32_host.h"

#include <string>
#include <vector>

namespace {

// One word of a command line as CommandLineToArgvW and the C runtime read
// it back: quoted when it holds a blank or a quote or is empty; backslashes
// doubled only where a quote follows them.
void append_quoted(std::wstring& line, const std::wstring& word) {
    if (!line.empty()) line += L' ';
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string windows_form(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

int host_run_program(const std::string& dir, const std::string& program, const std::vector<std::string>& arguments,
                     int* exit_code) {
    const std::string relative = windows_form(program);
    std::string full = dir.empty() ? relative : windows_form(dir);
    if (!dir.empty()) {
        if (full.back() != '\\' && full.back() != ':') full += '\\';
        full += relative;
    }
    const std::wstring application = wide_path(full);
    std::wstring line;
    append_quoted(line, wide_of(relative));
    for (const std::string& a : arguments) append_quoted(line, wide_of(a));
    const std::wstring directory = dir.empty() ? std::wstring() : wide_path(windows_form(dir));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE standard[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                          GetStdHandle(STD_ERROR_HANDLE)};
    for (HANDLE h : standard)
        if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    startup.hStdInput = standard[0];
    startup.hStdOutput = standard[1];
    startup.hStdError = standard[2];
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> command(line.begin(), line.end());
    command.push_back(L'\0');
    if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    *exit_code = static_cast<int>(code);
    return 0;
}
