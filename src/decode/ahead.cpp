// Decoding ahead of t and x.
//
// Workers walk the local headers from the first one, as the run does, and
// decode the entries whose outcome depends on nothing but their bytes:
// methods 1 to 3, data wholly in this volume, no part of a split file, small
// enough to be held. The walk is shared: a worker takes the next header
// under the monitor, claims the entry with a slot (in archive order), and
// decodes it without the lock; so the workers decode one entry each, side
// by side. Each result waits in its slot until the run reaches its entry;
// what the slots hold is bounded (held_bound), and the workers sleep while
// they are full. The run drops the results of entries it passed (skipped,
// refused, or decoded itself) and takes one only when the entry it stands
// at has the same header position, data position and decoding fields.
// Where there is none it decodes as it always has, after waiting only if a
// worker is decoding that very entry now.
#include "decode/ahead.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "common/records.h"
#include "decode/decode_context.h"
#include "decode/huffman.h"
#include "format/bits.h"
#include "format/crc32.h"
#include "format/format.h"
#include "format/methods.h"
#include "host/stream.h"

namespace {

// The largest entry decoded ahead (original and compressed size), and what
// the slots may hold together (the original sizes of the entries claimed):
// 2 MB a worker, so at most 16 MB whatever the archive and the processors.
// On top come the result the run replays and each worker's own buffers (its
// result being made, the compressed data it read, its tables): at most about
// 2 MB a worker.
constexpr uint32_t largest_entry = 1u << 20;
constexpr uint32_t largest_data = 8u << 20;
constexpr size_t held_per_worker = 2u << 20;
constexpr int slots_per_worker = 32;
constexpr int most_workers = 8;
static_assert(held_per_worker * most_workers <= 16u << 20, "the slots hold at most 16 MB");
// How long the run spins for a result about to come before it sleeps: some
// microseconds.
constexpr int spin_rounds = 300;
// What a worker claims at one turn: up to 16 entries that follow one another,
// their data within 128 KB (one entry may be larger).
constexpr int batch_most = 16;
constexpr size_t batch_span = 128u << 10;
// A buffer larger than this is let go once used, not kept for the next one.
constexpr size_t kept_capacity = 16u << 10;

enum class SlotState : uint8_t { free, decoding, ready };

struct Slot {
    AheadHeader head;
    DecodedEntry decoded;
    SlotState state = SlotState::free;
    bool passed = false;  // the run went past it while it was decoded: let go when done
};

struct Ahead {
    // Set before the workers start, then only read.
    HostHandle archive = -1;
    int64_t file_size = 0;
    std::string password;
    bool keep_bytes = true;  // false for t, which needs the CRC and the end of each entry only
    bool run_waits = false;  // the run waits for every result still coming
    HostMonitor* monitor = nullptr;
    int worker_limit = 0;
    size_t held_bound = 0;
    int slot_count = 0;

    // Under the monitor.
    // The workers: one at first, one more each time all of them are busy
    // decoding, up to worker_limit; none once the run stops them.
    HostThread* threads[most_workers] = {};
    int worker_count = 0;
    int decoding = 0;  // workers between claiming an entry and handing on its result
    std::vector<Slot> slots;  // a ring of slot_count, in archive order from first
    int first = 0;            // the oldest slot in use
    int count = 0;            // slots in use (decoding or ready)
    size_t held = 0;          // original sizes of the entries in the slots
    AheadFile walk;           // the headers, read by whichever worker walks
    int64_t next_header = 0;  // where the walk goes on: every header before it has been looked at
    bool finished = false;    // the walk found no further header
    int64_t run_floor = 0;    // entries whose data lies before this are of no more use
    bool stop = false;
    // Who sleeps on the monitor, so that the other side wakes it only when
    // it has something for it; workers, once the slots are full, until half
    // of them are free again (room_wanted: the largest size one has next).
    bool run_sleeps = false;
    int64_t run_wants = -1;  // the data position of the entry the run waits for
    int workers_sleeping = 0;
    // Counts every change the run may be waiting for (a result ready or let
    // go, the walk further on); read without the lock while the run spins.
    std::atomic<uint64_t> changes{0};
    size_t room_wanted = 0;

    // The run's own: the result being replayed.
    DecodedEntry taken;
};

Ahead* ahead = nullptr;

bool workers_may_go_on(const Ahead& a) {
    return a.count == 0 || (a.count <= a.slot_count / 2 && a.held + a.room_wanted <= a.held_bound / 2);
}

// Under the monitor: something the run may be waiting for has changed, at
// the entry whose data starts at data_pos (-1: anywhere).
void wake_run(Ahead& a, int64_t data_pos = -1) {
    a.changes.fetch_add(1, std::memory_order_release);
    if (a.run_sleeps && (data_pos < 0 || data_pos == a.run_wants || a.run_waits)) host_monitor_notify(a.monitor);
}

void wake_workers(Ahead& a) {
    if (a.workers_sleeping > 0 && workers_may_go_on(a)) host_monitor_notify(a.monitor);
}

void trim(DecodedEntry& d) {
    if (d.bytes.capacity() > kept_capacity) std::vector<uint8_t>().swap(d.bytes);
}

// Whether a worker decodes the entry: one whose outcome depends on its
// bytes alone, of at most largest_entry bytes, decoded and compressed (t
// holds no decoded bytes: there only the compressed data is read into
// memory, up to largest_data).
bool decodable(const Ahead& a, const AheadHeader& h) {
    uint32_t most_original = a.keep_bytes ? largest_entry : UINT32_MAX;
    uint32_t most_compressed = a.keep_bytes ? largest_entry : largest_data;
    return (h.file_type == type_binary || h.file_type == type_text) && method_compressed(h.method) &&
           (h.flags & (flag_ext_file | flag_volume)) == 0 && h.original_size <= most_original &&
           h.compressed_size >= 0 && static_cast<uint32_t>(h.compressed_size) <= most_compressed &&
           h.data_pos + h.compressed_size <= a.file_size;
}

// What a slot counts against held_bound: the bytes it holds.
size_t held_by(const Ahead& a, const AheadHeader& h) { return a.keep_bytes ? h.original_size : 0; }

Slot& slot_at(Ahead& a, int index) { return a.slots[static_cast<size_t>((a.first + index) % a.slot_count)]; }

// Lets go of a slot's result, and moves the ring's front past the slots let
// go.
void release(Ahead& a, Slot& s) {
    a.held -= held_by(a, s.head);
    s.state = SlotState::free;
    s.passed = false;
    trim(s.decoded);
}
void advance_front(Ahead& a) {
    while (a.count > 0 && a.slots[static_cast<size_t>(a.first)].state == SlotState::free) {
        a.first = (a.first + 1) % a.slot_count;
        --a.count;
    }
}

// The local header at pos of the archive file, read by the format's parser
// at its offset: false at the end of the archive and wherever the header is
// not one the run would take as it stands (bad id or CRC, cut short).
bool read_local_header(AheadFile& archive, int64_t pos, AheadHeader* out) {
    const uint8_t* lead = archive.bytes(pos, header_lead_size);
    int size = lead ? basic_header_size(lead) : -1;
    if (size <= 0) return false;
    const size_t basic_size = static_cast<size_t>(size);
    const uint8_t* bytes = archive.bytes(pos + static_cast<int64_t>(header_lead_size), basic_size + 4);
    if (!bytes || !basic_header_crc_matches(bytes, basic_size)) return false;
    AheadHeader h;
    parse_basic_fields(bytes, basic_size, h);
    // The extended headers: a size word each, then that many bytes and a
    // CRC; a size of 0 ends them. One so long that the run's step over it
    // wraps at 16 bits is left to the run.
    int64_t at = pos + static_cast<int64_t>(header_lead_size + basic_size + 4);
    for (;;) {
        const uint8_t* word = archive.bytes(at, 2);
        if (!word) return false;
        at += 2;
        size_t ext = extended_header_size(word);
        if (ext == 0) break;
        if (ext + extended_header_crc_size > 0xFFFF) return false;
        at += static_cast<int64_t>(ext + extended_header_crc_size);
    }
    h.header_pos = pos;
    h.data_pos = at;
    *out = h;
    return true;
}

// Under the monitor: walks on to the next entries worth decoding and claims
// a slot for each, at most batch_most of them and, after the first, only
// while they follow one another with no other entry between them and their
// data stays within batch_span; 0 when the walk is over or the workers are
// to stop. A batch costs one turn at the lock and one read.
int claim_batch(Ahead& a, Slot** batch) {
    int n = 0;
    for (;;) {
        if (a.stop || a.finished) return n;
        AheadHeader h;
        bool more = false;
        try {
            more = read_local_header(a.walk, a.next_header, &h) && h.compressed_size >= 0;
        } catch (const std::bad_alloc&) {
            more = false;
        }
        if (!more) {
            a.finished = true;
            wake_run(a);
            return n;
        }
        int64_t next = h.data_pos + h.compressed_size;
        bool wanted = decodable(a, h) && h.data_pos >= a.run_floor;
        if (n > 0 && (!wanted || next - batch[0]->head.data_pos > static_cast<int64_t>(batch_span))) return n;
        if (!wanted) {
            a.next_header = next;
            wake_run(a, h.data_pos);
            continue;
        }
        if (a.count == a.slot_count || (a.count > 0 && a.held + held_by(a, h) > a.held_bound)) {
            if (n > 0) return n;
            // Full: wait for room, then read this header again (another
            // worker may have taken it meanwhile).
            ++a.workers_sleeping;
            a.room_wanted = std::max(a.room_wanted, held_by(a, h));
            while (!a.stop && !workers_may_go_on(a)) host_monitor_wait(a.monitor);
            --a.workers_sleeping;
            if (a.workers_sleeping == 0) a.room_wanted = 0;
            continue;
        }
        Slot& s = slot_at(a, a.count);
        ++a.count;
        s.head = h;
        s.state = SlotState::decoding;
        s.passed = false;
        a.held += held_by(a, h);
        a.next_header = next;
        batch[n++] = &s;
        if (n == batch_most) return n;
    }
}

void work(void* argument);

// Under the monitor: one more worker, where the limit allows one.
void add_worker(Ahead& a) {
    if (a.stop || a.worker_count >= a.worker_limit) return;
    HostThread* t = host_thread_start(work, &a);
    if (t) a.threads[a.worker_count++] = t;
}

// Decodes one claimed entry whose data is at data; false when it cannot be
// had (memory), and the run then decodes it itself.
bool decode_claimed(const Ahead& a, const AheadHeader& h, const uint8_t* data, DecodeScratch& scratch,
                    DecodedEntry& result) {
    try {
        DecodeContext entry;
        entry.from_memory = true;
        entry.memory = data;
        entry.memory_left = static_cast<size_t>(h.compressed_size);
        entry.compressed_left = h.compressed_size;
        entry.original_size = h.original_size;
        entry.method = h.method;
        entry.has_data = true;
        entry.garbled = (h.flags & flag_garbled) != 0;
        entry.modifier = h.garble_modifier;
        entry.password = a.password.c_str();
        entry.cursor = 0;  // every entry starts at the password's start
        decode_huffman_into(entry, scratch, result);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void work(void* argument) {
    Ahead& a = *static_cast<Ahead*>(argument);
    DecodeScratch scratch;
    bool usable = scratch.make();
    AheadFile file;
    file.handle = a.archive;
    file.size = a.file_size;
    file.piece_size = 0;  // the data of one batch, which other workers' batches follow
    Slot* batch[batch_most];
    DecodedEntry results[batch_most];
    bool decoded[batch_most];
    host_monitor_enter(a.monitor);
    for (;;) {
        int n = usable ? claim_batch(a, batch) : 0;
        if (n == 0) break;
        if (++a.decoding == a.worker_count) add_worker(a);
        host_monitor_leave(a.monitor);

        int64_t from = batch[0]->head.data_pos;
        const AheadHeader& last = batch[n - 1]->head;
        const uint8_t* data = nullptr;
        try {
            data = file.bytes(from, static_cast<size_t>(last.data_pos + last.compressed_size - from));
        } catch (const std::bad_alloc&) {
            data = nullptr;
        }
        for (int i = 0; i < n; ++i) {
            const AheadHeader& h = batch[i]->head;
            results[i].keep_bytes = a.keep_bytes;
            decoded[i] = data && decode_claimed(a, h, data + (h.data_pos - from), scratch, results[i]);
        }

        host_monitor_enter(a.monitor);
        --a.decoding;
        for (int i = 0; i < n; ++i) {
            Slot& s = *batch[i];
            int64_t at = s.head.data_pos;
            if (decoded[i] && !s.passed) {
                std::swap(s.decoded, results[i]);
                s.state = SlotState::ready;
            } else {
                release(a, s);
            }
            trim(results[i]);
            wake_run(a, at);
        }
        advance_front(a);
        wake_workers(a);
    }
    // No more to claim: the run may be waiting for a result that will not
    // come.
    wake_run(a);
    host_monitor_leave(a.monitor);
}

// Whether a result is the current entry's: the same header, read at the
// same place, decoded as this run would decode it (the context's).
bool same_entry(const AheadHeader& h, const Ahead& a, const DecodeContext& ctx) {
    return h.header_pos == header.header_pos && h.method == header.method && h.file_type == header.file_type &&
           h.flags == header.flags && h.garble_modifier == header.garble_modifier &&
           h.compressed_size == header.compressed_size && h.original_size == header.original_size &&
           !header.is_continuation && !header.continues_next && ctx.cursor == 0 && a.password == ctx.password;
}

// Lets go of the results of the entries before at (a worker lets go of the
// one it is decoding when it is done) and gives the slot of at, if any.
Slot* pass_until(Ahead& a, int64_t at) {
    Slot* own = nullptr;
    for (int i = 0; i < a.count; ++i) {
        Slot& s = slot_at(a, i);
        if (s.state == SlotState::free) continue;
        if (s.head.data_pos > at) break;  // the slots are in archive order
        if (s.head.data_pos == at) own = &s;
        else if (s.state == SlotState::decoding) s.passed = true;
        else release(a, s);
    }
    advance_front(a);
    return own;
}

// Takes the result for the entry whose data starts at at into a.taken;
// false when there is none.
bool take(Ahead& a, int64_t at, const DecodeContext& ctx) {
    bool found = false;
    host_monitor_enter(a.monitor);
    a.run_floor = at;
    for (;;) {
        Slot* own = pass_until(a, at);
        bool coming = own && own->state == SlotState::decoding;
        if (own && own->state == SlotState::ready) {
            found = same_entry(own->head, a, ctx);
            if (found) std::swap(a.taken, own->decoded);
            release(a, *own);
            advance_front(a);
        }
        wake_workers(a);
        if (found) break;
        if (!coming) coming = a.run_waits && !a.finished && a.next_header <= header.header_pos;
        if (!coming) break;
        // A small entry is done in microseconds: a short spin without the
        // lock spares the two thread switches of a sleep.
        uint64_t seen = a.changes.load(std::memory_order_acquire);
        host_monitor_leave(a.monitor);
        for (int spin = 0; spin < spin_rounds && a.changes.load(std::memory_order_acquire) == seen; ++spin)
            cpu_spin_pause();
        host_monitor_enter(a.monitor);
        if (a.changes.load(std::memory_order_acquire) != seen) continue;
        a.run_sleeps = true;
        a.run_wants = at;
        host_monitor_wait(a.monitor);
        a.run_sleeps = false;
        a.run_wants = -1;
    }
    // Decoded here or by a worker, this entry is done with.
    a.run_floor = at + 1;
    host_monitor_leave(a.monitor);
    return found;
}

}  // namespace

const uint8_t* AheadFile::bytes(int64_t pos, size_t count) {
    if (pos < 0 || pos + static_cast<int64_t>(count) > size) return nullptr;
    if (pos >= piece_pos && pos + static_cast<int64_t>(count) <= piece_pos + static_cast<int64_t>(filled))
        return piece.get() + (pos - piece_pos);
    // A piece larger than usual is let go once used; the buffer is read
    // into before it is used, so it is not cleared.
    size_t want = std::max(count, piece_size);
    size_t usual = std::max(piece_size, kept_capacity);
    if (!piece || want > capacity || (capacity > usual && want <= usual)) {
        size_t make = std::max<size_t>(want, 1);  // an empty entry's data is somewhere too
        piece.reset(new (std::nothrow) uint8_t[make]);
        capacity = piece ? make : 0;
        filled = 0;
        if (!piece) return nullptr;
    }
    long got = host_read_at(handle, piece.get(), want, pos);
    filled = got < 0 ? 0 : static_cast<size_t>(got);
    piece_pos = pos;
    return filled >= count ? piece.get() : nullptr;
}

void ahead_start(HostHandle archive, int64_t first_header, int64_t file_size, const std::string& password,
                 bool keep_bytes) {
    ahead_stop();
    HostWorkerMode mode = host_worker_mode();
    if (mode == HostWorkerMode::none || archive < 0) return;
    int workers = std::clamp(host_worker_count(), 1, most_workers);
    HostMonitor* monitor = host_monitor_make();
    if (!monitor) return;
    auto* a = new (std::nothrow) Ahead;
    if (!a) {
        host_monitor_free(monitor);
        return;
    }
    try {
        a->slot_count = slots_per_worker * workers;
        a->slots.resize(static_cast<size_t>(a->slot_count));
    } catch (const std::bad_alloc&) {
        host_monitor_free(monitor);
        delete a;
        return;
    }
    a->archive = archive;
    a->file_size = file_size;
    a->password = password;
    a->keep_bytes = keep_bytes;
    a->run_waits = mode == HostWorkerMode::wait;
    a->monitor = monitor;
    a->held_bound = held_per_worker * static_cast<size_t>(workers);
    a->walk.handle = archive;
    a->walk.size = file_size;
    a->next_header = first_header;
    a->worker_limit = workers;
    host_monitor_enter(monitor);
    add_worker(*a);
    bool started = a->worker_count > 0;
    host_monitor_leave(monitor);
    if (!started) {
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
    a->stop = true;  // no worker is added from here on
    host_monitor_notify(a->monitor);
    int workers = a->worker_count;
    host_monitor_leave(a->monitor);
    for (int i = 0; i < workers; ++i) host_thread_join(a->threads[i]);
    host_monitor_free(a->monitor);
    delete a;
}

const DecodedEntry* ahead_take(int64_t entry_start, const DecodeContext& ctx) {
    if (!ahead || !method_compressed(ctx.method)) return nullptr;
    return take(*ahead, entry_start, ctx) ? &ahead->taken : nullptr;
}

void ahead_release_taken() {
    if (ahead) trim(ahead->taken);
}
