/*
 * Encodes segments on the caller's thread or on workers that share one queue. submit queues a
 * task, work runs it and sets done, and wait blocks on that flag. mutex_ guards the queue,
 * stopping_ and done, while the encoding itself runs unlocked, with a separate EncoderSet for each
 * worker.
 */
#include "pack/segment_pool.h"

#include "format/crc32.h"
#include "format/methods.h"

SegmentEncoder& EncoderSet::get(int method) {
    SegmentEncoderPtr& e = by_method[method];
    if (!e) e = make_segment_encoder(method);
    return *e;
}

void encode_piece(EncoderSet& encoders, int method, const uint8_t* data, size_t prime, size_t size,
                  BitStream& out) {
    encode_segment(encoders.get(method), data, prime, size, out);
}

SegmentPool::SegmentPool(int threads) {
    if (threads <= 1) return;
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

SegmentPool::~SegmentPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void SegmentPool::run(SegmentTask& task, EncoderSet& encoders) {
    // The CRC leaves out the prime bytes. Stored and empty segments get a CRC but leave bits
    // untouched.
    task.crc = crc32_of(task.data(), task.size());
    if (method_compressed(task.method) && task.size() > 0)
        encode_piece(encoders, task.method, task.data(), task.prime, task.size(), task.bits);
}

void SegmentPool::submit(const std::shared_ptr<SegmentTask>& task) {
    if (workers_.empty()) {
        run(*task, inline_encoders_);
        task->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(task);
    }
    queued_.notify_one();
}

void SegmentPool::wait(SegmentTask& task) {
    if (workers_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return task.done; });
}

void SegmentPool::work() {
    EncoderSet encoders;
    for (;;) {
        std::shared_ptr<SegmentTask> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping alone does not end a worker: tasks still queued at destruction are run
            // first.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run(*task, encoders);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task->done = true;
        }
        // Wakes all waiters, since they may wait for different tasks and each checks its own done.
        finished_.notify_all();
    }
}
