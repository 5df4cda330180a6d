// A Windows program for the scenarios under wine that look at the system
// from the side:
//   win_probe hold PATH   holds PATH open without sharing (share mode 0)
//                         until standard input ends; prints "held" once it
//                         is open, "failed" when it cannot be opened;
//   win_probe label ROOT  prints the volume label of the drive ROOT ("M:\").
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

int hold(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::puts("failed");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char c;
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1) {
    }
    CloseHandle(file);
    return 0;
}

int label(const wchar_t* root) {
    wchar_t name[MAX_PATH + 1];
    if (!GetVolumeInformationW(root, name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) return 1;
    std::printf("%ls\n", name);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) return hold(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"label") == 0) return label(argv[2]);
    return 2;
}
