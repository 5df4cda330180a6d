// Decoding ahead of x.
//
// The worker walks the local headers from the first one, as the run does,
// and decodes the entries whose outcome depends on nothing but their bytes:
// methods 1 to 3, data wholly in this volume, no part of a split file, small
// enough to be held. Each result waits in a slot until the run reaches its
// entry; what the slots hold is bounded, and the worker sleeps while they
// are full. The run drops the results of entries it passed (skipped,
// refused, or decoded itself) and takes one only when the entry it stands at
// has the same header position, data position and decoding fields. Where
// there is none it decodes as it always has, after waiting only if the
// worker is decoding that very entry now.
#include "decode/ahead.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "common/records.h"
#include "decode/decode_context.h"
#include "decode/huffman.h"
#include "format/crc32.h"
#include "format/format.h"
#include "host/stream.h"

namespace {

// The largest entry decoded ahead (original and compressed size), and what
// the waiting results may hold together: a full set of slots, the result
// the run replays and the worker's own buffers stay within a few MB.
constexpr uint32_t largest_entry = 1u << 20;
constexpr size_t held_bound = 2u << 20;
constexpr int slot_count = 32;
// A buffer larger than this is let go once used, not kept for the next one.
constexpr size_t kept_capacity = 16u << 10;

struct Slot {
    AheadHeader head;
    DecodedEntry decoded;
};

struct Ahead {
    // Set before the worker starts, then only read.
    HostHandle archive = -1;
    int64_t first_header = 0;
    int64_t file_size = 0;
    std::string password;
    AheadHeaderReader reader = nullptr;
    bool run_waits = false;  // the run waits for every result still coming
    HostMonitor* monitor = nullptr;
    HostThread* thread = nullptr;

    // Under the monitor.
    Slot slots[slot_count];
    int first = 0;  // the oldest waiting result
    int count = 0;
    size_t held = 0;          // decoded bytes in the slots
    int64_t working = -1;     // data position of the entry being decoded
    int64_t passed = 0;       // every entry whose header lies before this has been looked at
    int64_t run_floor = 0;    // entries whose data lies before this are of no more use
    bool stop = false;
    bool finished = false;    // the worker found no further header
    // Who sleeps on the monitor, so that the other wakes it only when it
    // has something for it; the worker, once the slots are full, until half
    // of them are free again (room_wanted: the size it has next).
    bool run_sleeps = false;
    bool worker_sleeps = false;
    size_t room_wanted = 0;

    // The run's own: the result being replayed.
    DecodedEntry taken;
};

Ahead* ahead = nullptr;

bool worker_may_go_on(const Ahead& a) {
    return a.count == 0 || (a.count <= slot_count / 2 && a.held + a.room_wanted <= held_bound / 2);
}

void wake_run(Ahead& a) {
    if (a.run_sleeps) host_monitor_notify(a.monitor);
}

void trim(DecodedEntry& d) {
    if (d.bytes.capacity() > kept_capacity) std::vector<uint8_t>().swap(d.bytes);
}

bool decodable(const AheadHeader& h, int64_t file_size) {
    return (h.file_type == type_binary || h.file_type == type_text) && h.method >= 1 && h.method <= 3 &&
           (h.flags & (flag_ext_file | flag_volume)) == 0 && h.original_size <= largest_entry &&
           h.compressed_size >= 0 && static_cast<uint32_t>(h.compressed_size) <= largest_entry &&
           h.data_pos + h.compressed_size <= file_size;
}

void work(void* argument) {
    Ahead& a = *static_cast<Ahead*>(argument);
    DecodeScratch scratch;
    bool usable = scratch.make();
    AheadFile file;
    file.handle = a.archive;
    file.size = a.file_size;
    DecodedEntry result;
    int64_t pos = a.first_header;
    for (;;) {
        AheadHeader h;
        bool more = false;
        try {
            more = usable && a.reader(file, pos, &h) && h.compressed_size >= 0;
        } catch (const std::bad_alloc&) {
            more = false;
        }
        bool wanted = more && decodable(h, a.file_size);
        int64_t next = h.data_pos + h.compressed_size;

        host_monitor_enter(a.monitor);
        if (!more) {
            a.finished = true;
            wake_run(a);
            host_monitor_leave(a.monitor);
            return;
        }
        if (wanted && (a.count == slot_count || (a.count > 0 && a.held + h.original_size > held_bound))) {
            a.worker_sleeps = true;
            a.room_wanted = h.original_size;
            while (!a.stop && !worker_may_go_on(a)) host_monitor_wait(a.monitor);
            a.worker_sleeps = false;
        }
        if (a.stop) {
            host_monitor_leave(a.monitor);
            return;
        }
        wanted = wanted && h.data_pos >= a.run_floor;
        if (wanted) a.working = h.data_pos;
        else a.passed = next;
        wake_run(a);
        host_monitor_leave(a.monitor);
        pos = next;
        if (!wanted) continue;

        size_t size = static_cast<size_t>(h.compressed_size);
        bool read = false;
        try {
            const uint8_t* data = file.bytes(h.data_pos, size);
            read = data != nullptr;
            if (read) {
                DecodeContext entry;
                entry.from_memory = true;
                entry.memory = data;
                entry.memory_left = size;
                entry.compressed_left = h.compressed_size;
                entry.original_size = h.original_size;
                entry.method = h.method;
                entry.has_data = true;
                entry.garbled = (h.flags & flag_garbled) != 0;
                entry.modifier = h.garble_modifier;
                entry.password = a.password.c_str();
                entry.cursor = 0;  // x starts every entry at the password's start
                decode_huffman_into(entry, scratch, result);
            }
        } catch (const std::bad_alloc&) {
            read = false;  // the run decodes this one itself
        }

        host_monitor_enter(a.monitor);
        a.working = -1;
        a.passed = next;
        if (read) {
            Slot& slot = a.slots[(a.first + a.count) % slot_count];
            slot.head = h;
            std::swap(slot.decoded, result);
            a.held += slot.decoded.bytes.size();
            ++a.count;
        }
        wake_run(a);
        host_monitor_leave(a.monitor);
        trim(result);
    }
}

// Whether a result is the current entry's: the same header, read at the
// same place, decoded as this run would decode it (the context's).
bool same_entry(const AheadHeader& h, const Ahead& a, const DecodeContext& ctx) {
    return h.header_pos == header.header_pos && h.method == header.method && h.file_type == header.file_type &&
           h.flags == header.flags && h.garble_modifier == header.garble_modifier &&
           h.compressed_size == header.compressed_size && h.original_size == header.original_size &&
           !header.is_continuation && !header.continues_next && ctx.cursor == 0 && a.password == ctx.password;
}

// Takes the result for the entry whose data starts at at into a.taken;
// false when there is none.
bool take(Ahead& a, int64_t at, const DecodeContext& ctx) {
    bool found = false;
    host_monitor_enter(a.monitor);
    a.run_floor = at;
    for (;;) {
        while (a.count > 0 && a.slots[a.first].head.data_pos <= at) {
            Slot& slot = a.slots[a.first];
            a.held -= slot.decoded.bytes.size();
            a.first = (a.first + 1) % slot_count;
            --a.count;
            if (slot.head.data_pos == at) {
                found = same_entry(slot.head, a, ctx);
                if (found) std::swap(a.taken, slot.decoded);
                trim(slot.decoded);
                break;
            }
            trim(slot.decoded);
        }
        if (a.worker_sleeps && worker_may_go_on(a)) host_monitor_notify(a.monitor);
        if (found) break;
        bool coming = a.working == at || (a.run_waits && !a.finished && a.passed <= header.header_pos);
        if (!coming) break;
        a.run_sleeps = true;
        host_monitor_wait(a.monitor);
        a.run_sleeps = false;
    }
    // Decoded here or by the worker, this entry is done with.
    a.run_floor = at + 1;
    host_monitor_leave(a.monitor);
    return found;
}

}  // namespace

const uint8_t* AheadFile::bytes(int64_t pos, size_t count) {
    if (pos < 0 || pos + static_cast<int64_t>(count) > size) return nullptr;
    int64_t end = piece_pos + static_cast<int64_t>(piece.size());
    if (pos >= piece_pos && pos + static_cast<int64_t>(count) <= end) return piece.data() + (pos - piece_pos);
    // A piece larger than usual is let go once used.
    size_t want = std::max(count, piece_size);
    if (piece.capacity() > piece_size && want == piece_size) std::vector<uint8_t>().swap(piece);
    piece.resize(want);
    long got = host_read_at(handle, piece.data(), want, pos);
    if (got < 0) got = 0;
    piece.resize(static_cast<size_t>(got));
    piece_pos = pos;
    return static_cast<size_t>(got) >= count ? piece.data() : nullptr;
}

void ahead_start(HostHandle archive, int64_t first_header, int64_t file_size, const std::string& password,
                 AheadHeaderReader reader) {
    ahead_stop();
    HostWorkerMode mode = host_worker_mode();
    if (mode == HostWorkerMode::none || archive < 0) return;
    HostMonitor* monitor = host_monitor_make();
    if (!monitor) return;
    auto* a = new (std::nothrow) Ahead;
    if (!a) {
        host_monitor_free(monitor);
        return;
    }
    a->archive = archive;
    a->first_header = first_header;
    a->file_size = file_size;
    a->password = password;
    a->reader = reader;
    a->run_waits = mode == HostWorkerMode::wait;
    a->monitor = monitor;
    a->passed = first_header;
    a->thread = host_thread_start(work, a);
    if (!a->thread) {
        host_monitor_free(monitor);
        delete a;
        return;
    }
    ahead = a;
}

void ahead_stop() {
    if (!ahead) return;
    Ahead* a = ahead;
    ahead = nullptr;
    host_monitor_enter(a->monitor);
    a->stop = true;
    host_monitor_notify(a->monitor);
    host_monitor_leave(a->monitor);
    host_thread_join(a->thread);
    host_monitor_free(a->monitor);
    delete a;
}

const DecodedEntry* ahead_take(int64_t entry_start, const DecodeContext& ctx) {
    if (!ahead || ctx.method < 1 || ctx.method > 3) return nullptr;
    return take(*ahead, entry_start, ctx) ? &ahead->taken : nullptr;
}

void ahead_release_taken() {
    if (ahead) trim(ahead->taken);
}
