// The module's own load image read from its file on the Windows host.
#include "host/image_end.h"
#include "host/win32/win32_host.h"

namespace {

bool read_at(void* context, uint64_t offset, unsigned char* bytes, int count) {
    HANDLE file = *static_cast<HANDLE*>(context);
    // The position travels with each read, so no separate seek is needed; offset 0x100000010
    // splits into Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD n = 0;
    // A short read counts as failure, so a range running past the end of the file yields false.
    return ReadFile(file, bytes, static_cast<DWORD>(count), &n, &at) && n == static_cast<DWORD>(count);
}

}  // namespace

int64_t host_load_image_end(const std::string& path, bool* is_native) {
    *is_native = false;
    HANDLE file = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    // Stays -1 if the size query fails, the same result as a failed open.
    int64_t end = -1;
    if (GetFileSizeEx(file, &size)) {
        // read_at casts its context back to HANDLE*, so the handle's address is passed, and file
        // must stay open until this returns.
        end = load_image_end_with(read_at, &file, size.QuadPart, is_native);
    }
    CloseHandle(file);
    return end;
}
