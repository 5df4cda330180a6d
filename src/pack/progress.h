// The progress display of a long packing run on a terminal: bytes done,
// rate and time left on one line of standard error, redrawn a few times a
// second and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>

class Progress {
public:
    // on: show anything at all (a terminal, no -q).
    Progress(bool on, uint64_t total);
    ~Progress();
    void advance(uint64_t bytes);
    void clear();

private:
    bool on_;
    bool shown_ = false;
    uint64_t total_, done_ = 0;
    std::chrono::steady_clock::time_point start_, last_;
};
