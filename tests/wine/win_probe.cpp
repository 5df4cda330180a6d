// A Windows program for the scenarios under wine that look at the system
// from the side:
//   win_probe hold PATH   holds PATH open without sharing (share mode 0)
//                         until standard input ends; prints "held" once it
//                         is open, "failed" when it cannot be opened;
//   win_probe label ROOT  prints the volume label of the drive ROOT ("M:\").
//   win_probe marker FILE CODE ARG...  writes FILE in the current directory,
//                         one ARG a line, and returns CODE (the startup
//                         program of an installer).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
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

int marker(int argc, wchar_t** argv) {
    FILE* out = _wfopen(argv[2], L"w");
    if (!out) return 100;
    for (int i = 4; i < argc; ++i) std::fprintf(out, "%ls\n", argv[i]);
    std::fclose(out);
    std::puts("marker written");
    return _wtoi(argv[3]);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"hold") == 0) return hold(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"label") == 0) return label(argv[2]);
    if (argc >= 4 && std::wcscmp(argv[1], L"marker") == 0) return marker(argc, argv);
    return 2;
}
