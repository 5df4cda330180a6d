// Encoding segments on a pool of threads. A task is one segment of an
// entry's data, with the bytes before it that its matches may reach; the
// result depends only on those bytes and the method, so the packer gets the
// same output however many threads there are and in whatever order they
// finish.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format/methods.h"
#include "pack/encoder.h"

struct SegmentTask {
    std::vector<uint8_t> input;  // the prime bytes, then the segment's own
    size_t prime = 0;
    int method = 0;              // stored (0): nothing to encode, only the CRC
    BitStream bits;              // the encoded blocks
    uint32_t crc = 0;            // CRC-32 of the segment's own bytes
    bool done = false;

    size_t size() const { return input.size() - prime; }
    const uint8_t* data() const { return input.data() + prime; }
};

// One encoder per method, made when first needed; for one thread.
struct EncoderSet {
    SegmentEncoderPtr by_method[method_count];
    SegmentEncoder& get(int method);
};

// Encodes data (prime bytes before it) by method into out.
void encode_piece(EncoderSet& encoders, int method, const uint8_t* data, size_t prime, size_t size,
                  BitStream& out);

class SegmentPool {
public:
    // threads <= 1: no threads; each task runs when it is submitted.
    explicit SegmentPool(int threads);
    ~SegmentPool();
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    void submit(const std::shared_ptr<SegmentTask>& task);
    // Returns once the task is done.
    void wait(SegmentTask& task);
    int threads() const { return static_cast<int>(workers_.size()); }

private:
    void work();
    void run(SegmentTask& task, EncoderSet& encoders);

    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<std::shared_ptr<SegmentTask>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    EncoderSet inline_encoders_;
};
