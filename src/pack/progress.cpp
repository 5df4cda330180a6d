/*
 * Counts bytes and, when switched on, redraws one status line on standard error. advance() adds to
 * the count and lets the clock decide whether to draw; clear() wipes a drawn line, and the
 * destructor calls it so none is left behind.
 */
#include "pack/progress.h"

#include <cstdio>

namespace {

// Short runs stay silent: the line would only flicker.
constexpr auto first_display = std::chrono::milliseconds(500);
constexpr auto redraw_interval = std::chrono::milliseconds(200);

void show_bytes(char* out, size_t size, double bytes) {
    const char* unit[] = {"B", "kB", "MB", "GB"};
    // 1500000 is divided twice by 1000 and shows as "1.5 MB"; GB is the last step.
    int u = 0;
    while (bytes >= 1000 && u < 3) bytes /= 1000, ++u;
    std::snprintf(out, size, u == 0 ? "%.0f %s" : "%.1f %s", bytes, unit[u]);
}

}  // namespace

Progress::Progress(bool on, uint64_t total) : on_(on), total_(total) {
    start_ = last_ = std::chrono::steady_clock::now();
}

Progress::~Progress() { clear(); }

void Progress::advance(uint64_t bytes) {
    done_ += bytes;
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    // Past this test at least 500 ms have gone by, so the rate's divisor is not zero.
    if (now - start_ < first_display || now - last_ < redraw_interval) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = static_cast<double>(done_) / seconds;
    char done[32], all[32], speed[32];
    show_bytes(done, sizeof done, static_cast<double>(done_));
    show_bytes(all, sizeof all, static_cast<double>(total_));
    show_bytes(speed, sizeof speed, rate);
    // The test on total_ keeps the unsigned difference from wrapping when more bytes arrive than
    // announced.
    long left = rate > 0 && total_ > done_ ? static_cast<long>(static_cast<double>(total_ - done_) / rate + 0.5) : 0;
    int percent = total_ ? static_cast<int>(done_ * 100 / total_) : 100;
    std::fprintf(stderr, "\r\033[Kobzpack: %3d%%  %s of %s  %s/s  %ld:%02ld left", percent, done, all, speed,
                 left / 60, left % 60);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}
