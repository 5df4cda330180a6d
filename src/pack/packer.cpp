// How a run goes: the output is created first (so that the walk can leave
// it out), the inputs are walked into entries, then every entry's data is
// read in segments that go to the encoding threads, while this thread takes
// the results back in order and streams them out.
//
// A segment is next_segment_size bytes of a part's data, encoded with the
// segment_priming bytes before it (within the same part) as its dictionary;
// the segments' bit streams joined bit for bit are the part's compressed
// data. Segment boundaries depend only on the data and the volume layout,
// never on the thread count, so every -j gives the same bytes.
//
// A part is an entry's data in one volume: all of it with one volume, or the
// piece that fits when volumes are split. A local header is written with
// its sizes unknown and rewritten in place when the part is done; a part
// whose compressed data is no smaller than its bytes is cut off and written
// again stored. When a segment does not fit in what is left of a volume,
// the longest prefix of it that does is encoded, the part ends there
// (flag 0x04), and the next part (flag 0x08 with its position in the file)
// starts afresh in the next volume, without a dictionary: it is a stream of
// its own. What was read and encoded ahead of that point is thrown away.
#include "pack/packer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

#include "format/crc32.h"
#include "format/format.h"
#include "format/volume_name.h"
#include "pack/crc32_combine.h"
#include "pack/encoder.h"
#include "pack/entry_source.h"
#include "pack/multivolume.h"
#include "pack/posix_io.h"
#include "pack/progress.h"
#include "pack/segment_pool.h"
#include "pack/startup_entry.h"

namespace {

// Parts smaller than this are not begun at the end of a volume that already
// holds something: the next volume takes the data instead.
constexpr int64_t min_part = 64;
// The most data bytes one part may have: the reader counts the compressed
// size as a signed 32-bit number.
constexpr uint64_t max_part_data = 0x7FFFFFFFu;

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The garble modifier of an entry: any byte will do; taking it from the name
// keeps the output the same from run to run.
uint8_t garble_modifier_for(const std::string& name) {
    return static_cast<uint8_t>(crc32_of(name.data(), name.size()) >> 24);
}

// The header fields of an entry before its sizes are known.
HeaderFields entry_fields(const PackEntry& entry, const PackOptions& options) {
    HeaderFields f = entry.fields;
    if (!options.password.empty() && !entry.is_directory) {
        f.flags |= flag_garbled;
        f.garble_modifier = garble_modifier_for(entry.name);
    }
    return f;
}

struct Item {
    enum Kind { segment, end, failed } kind = end;
    size_t entry = 0;
    std::shared_ptr<SegmentTask> task = nullptr;  // segment: its data and, once done, its encoding
    uint64_t raw_start = 0;             // segment: the file position of its first byte
    uint64_t offset = 0;                // segment: the position of its first byte in the entry's data
    std::string message = "";           // failed: why
    bool changed = false;               // end: the file was not the size the walk saw

    static Item ended(size_t entry, bool changed = false) { return {end, entry, nullptr, 0, 0, "", changed}; }
    static Item failure(size_t entry, std::string why) { return {failed, entry, nullptr, 0, 0, std::move(why)}; }
};

class Packer {
public:
    Packer(const PackOptions& options)
        : o_(options),
          out_(options.output, options.volume_size, options.no_stub ? "" : options.stub),
          pool_(options.threads) {}

    // entries: what to write, or null to walk the inputs.
    PackResult run(const std::vector<PackEntry>* entries);

private:
    // Reading ahead.
    bool produce();
    bool may_read_ahead() const;
    void restart_at(size_t entry, uint64_t offset, uint64_t raw);
    void push(Item item);
    // Writing, in order.
    bool consume(Item& item);
    void pump();
    bool begin_part(size_t entry, uint64_t offset, uint64_t raw, bool has_data);
    bool append_segment(Item& item);
    bool write_bits(const BitStream& bits);
    bool write_data(const uint8_t* data, size_t size);
    bool end_part(bool last);
    bool store_part();
    bool split_segment(Item& item);
    uint64_t raw_after(size_t entry, uint64_t raw_start, size_t count);
    bool fatal(const std::string& message) {
        if (result_.error.empty()) result_.error = message;
        return false;
    }
    bool output_failed() { return output_failed(out_.failure()); }
    bool output_failed(const std::string& message) {
        result_.output_failed = true;
        return fatal(message);
    }

    const PackOptions& o_;
    std::vector<PackEntry> entries_;
    VolumeWriter out_;
    SegmentPool pool_;
    PackResult result_;
    std::unique_ptr<Progress> progress_;
    EncoderSet encoders_;  // for this thread's own encodes

    std::deque<Item> pending_;
    size_t pending_tasks_ = 0;
    size_t max_pending_tasks_ = 1;
    uint64_t pending_bytes_ = 0;       // data bytes of the segments in hand
    uint64_t data_in_ = 0, data_out_ = 0;  // what the written segments took and gave

    // The producer: the entry being read, where, and the last bytes read of
    // the current part (the next segment's dictionary).
    size_t next_entry_ = 0;
    std::unique_ptr<EntrySource> source_;
    uint64_t read_offset_ = 0;
    Bytes tail_;

    // The part being written.
    struct Part {
        bool open = false;
        size_t entry = 0;
        HeaderFields fields;
        uint64_t header_pos = 0, data_pos = 0;
        uint64_t offset = 0;     // where it begins in the entry's data
        uint64_t raw_start = 0;  // the file position of its first byte
        uint64_t length = 0;     // data bytes taken
        uint64_t written = 0;    // bytes of compressed (or stored) data written
        int64_t room = 0;        // the most data bytes it may have
        bool stored = false;
        uint32_t crc = 0;
        BitStream bits;          // bits not yet written (less than a byte)
    } part_;
};

// Whether to read another segment before writing the oldest one: while
// the threads have fewer than two segments each, and with volumes only as
// far as the current volume is likely to reach (a split throws away what
// was read beyond it).
bool Packer::may_read_ahead() const {
    if (pending_tasks_ >= max_pending_tasks_ || pending_.size() >= 4096) return false;
    if (o_.volume_size <= 0) return true;
    double ratio = data_in_ > 0 ? std::max(0.01, static_cast<double>(data_out_) / static_cast<double>(data_in_)) : 1.0;
    return static_cast<double>(pending_bytes_) * ratio <= static_cast<double>(out_.room());
}

void Packer::push(Item item) {
    if (item.task) {
        ++pending_tasks_;
        pending_bytes_ += item.task->size();
    }
    pending_.push_back(std::move(item));
}

// Reads the next segment (or notes the next entry without data) and hands
// it to the pool. false when every entry has been read.
bool Packer::produce() {
    if (!source_) {
        if (next_entry_ == entries_.size()) return false;
        const PackEntry& e = entries_[next_entry_];
        read_offset_ = 0;
        tail_.clear();
        if (e.is_directory) {
            push(Item::ended(next_entry_++));
            return true;
        }
        source_ = std::make_unique<EntrySource>();
        std::string error;
        if (!source_->open(e, o_.tree.follow_links, &error)) {
            source_.reset();
            push(Item::failure(next_entry_++, error));
            return true;
        }
    }
    auto task = std::make_shared<SegmentTask>();
    task->method = o_.method;
    task->prime = tail_.size();
    task->input = tail_;
    // The next segment of what the walk saw left of the file; the last one
    // a byte more, so that a small file costs a small buffer and its end
    // shows in this one read.
    const uint64_t size = entries_[next_entry_].size, at = source_->raw_position();
    const uint64_t left = size > at ? size - at : 0;
    size_t want = next_segment_size(left, size);
    if (want == left) ++want;
    task->input.resize(tail_.size() + want);
    Item item{Item::segment, next_entry_, task, at, read_offset_, ""};
    size_t got = 0;
    std::string error;
    while (got < want) {
        int64_t n = source_->read(task->input.data() + task->prime + got, want - got, &error);
        if (n < 0) {
            source_.reset();
            std::string why = error.substr(error.find(": ") == std::string::npos ? 0 : error.find(": ") + 2);
            push(Item::failure(next_entry_, "cannot read '" + entries_[next_entry_].source + "': " + why));
            ++next_entry_;
            return true;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    task->input.resize(task->prime + got);
    if (got > 0) {
        size_t keep = std::min(task->input.size(), segment_priming);
        tail_.assign(task->input.end() - static_cast<ptrdiff_t>(keep), task->input.end());
        read_offset_ += got;
        pool_.submit(task);
        push(std::move(item));
    }
    if (got < want) {
        const bool changed = source_->changed();
        source_.reset();
        push(Item::ended(next_entry_++, changed));
    }
    return true;
}

// Throws away everything read ahead and reads on at entry's data position
// offset (file position raw), as the start of a new part.
void Packer::restart_at(size_t entry, uint64_t offset, uint64_t raw) {
    for (Item& item : pending_)
        if (item.task) pool_.wait(*item.task);
    pending_.clear();
    pending_tasks_ = 0;
    pending_bytes_ = 0;
    next_entry_ = entry;
    source_ = std::make_unique<EntrySource>();
    std::string error;
    if (!source_->open(entries_[entry], o_.tree.follow_links, &error)) {
        source_.reset();
        fatal(error + " (while splitting it over volumes)");
        return;
    }
    source_->restart(raw);
    read_offset_ = offset;
    tail_.clear();
}

bool Packer::write_data(const uint8_t* data, size_t size) {
    if (o_.password.empty()) {
        if (!out_.write(data, size)) return output_failed();
    } else {
        // The password goes on from where the part's data so far left it.
        Bytes g(data, data + size);
        const std::string& pw = o_.password;
        size_t cursor = static_cast<size_t>(part_.written % pw.size());
        std::string from_cursor = pw.substr(cursor) + pw.substr(0, cursor);
        garble_data(g.data(), g.size(), part_.fields.garble_modifier, from_cursor.c_str());
        if (!out_.write(g)) return output_failed();
    }
    part_.written += size;
    return true;
}

// Appends bits to the part and writes every whole byte.
bool Packer::write_bits(const BitStream& bits) {
    append_bits(part_.bits, bits);
    size_t whole = static_cast<size_t>(part_.bits.bit_count / 8);
    if (!write_data(part_.bits.bytes.data(), whole)) return false;
    part_.bits.bytes.erase(part_.bits.bytes.begin(), part_.bits.bytes.begin() + static_cast<ptrdiff_t>(whole));
    part_.bits.bit_count -= whole * 8;
    return true;
}

bool Packer::begin_part(size_t entry, uint64_t offset, uint64_t raw, bool has_data) {
    const PackEntry& e = entries_[entry];
    HeaderFields f = entry_fields(e, o_);
    if (offset > 0) {
        f.flags |= flag_ext_file;
        f.ext_position = static_cast<int32_t>(offset);
    }
    Bytes header = encode_header(f);
    const int64_t header_size = static_cast<int64_t>(header.size());
    int64_t free_bytes = out_.room() - header_size;
    const int64_t rest = static_cast<int64_t>(e.size > raw ? e.size - raw : 0);
    if (has_data ? free_bytes < 1 || (!out_.volume_empty() && free_bytes < min_part && free_bytes < rest)
                 : free_bytes < 0) {
        std::string error;
        if (!out_.next_volume(&error)) return output_failed(error);
        free_bytes = out_.room() - header_size;
        if (free_bytes < (has_data ? 1 : 0)) return fatal("the volume size is too small for the headers");
    }
    part_ = Part{};
    part_.open = true;
    part_.entry = entry;
    part_.fields = f;
    part_.offset = offset;
    part_.raw_start = raw;
    part_.room = free_bytes;
    part_.stored = o_.method == 0;
    part_.header_pos = out_.position();
    if (!out_.write(header)) return output_failed();
    part_.data_pos = out_.position();
    return true;
}

// The part's bytes written again as they are, from the file.
bool Packer::store_part() {
    if (!out_.cut(part_.data_pos)) return output_failed();
    part_.written = 0;
    part_.bits = BitStream{};
    part_.stored = true;
    EntrySource again;
    std::string error;
    if (!again.open(entries_[part_.entry], o_.tree.follow_links, &error)) return fatal(error);
    again.restart(part_.raw_start);
    Bytes chunk(size_t{1} << 20);
    uint64_t left = part_.length;
    uint32_t crc = 0;
    const std::string changed = "'" + entries_[part_.entry].source + "' changed while it was packed";
    while (left > 0) {
        int64_t n = again.read(chunk.data(), static_cast<size_t>(std::min<uint64_t>(left, chunk.size())), &error);
        if (n <= 0) return fatal(changed);
        crc = crc32_combine(crc, crc32_of(chunk.data(), static_cast<size_t>(n)), static_cast<uint64_t>(n));
        if (!write_data(chunk.data(), static_cast<size_t>(n))) return false;
        left -= static_cast<uint64_t>(n);
    }
    // The header carries the CRC of the first reading.
    return crc == part_.crc || fatal(changed);
}

bool Packer::end_part(bool last) {
    if (part_.bits.bit_count > 0) {
        // The last bits, the unused low bits of their byte zero.
        if (!write_data(part_.bits.bytes.data(), 1)) return false;
        part_.bits = BitStream{};
    }
    if (!part_.stored && part_.length > 0 && part_.written >= part_.length && !store_part()) return false;
    HeaderFields f = part_.fields;
    f.method = part_.stored ? 0 : static_cast<uint8_t>(o_.method);
    f.original_size = static_cast<uint32_t>(part_.length);
    f.compressed_size = static_cast<uint32_t>(part_.written);
    f.file_crc = part_.crc;
    if (!last) f.flags |= flag_volume;
    if (part_.length == 0) f.flags &= static_cast<uint8_t>(~flag_garbled);
    if (part_.written > max_part_data) {
        const PackEntry& e = entries_[part_.entry];
        if (part_.offset > 0) return fatal("'" + e.source + "' does not compress below 2 GiB");
        // Nothing of the entry is in an earlier volume: leave it out.
        if (!out_.cut(part_.header_pos)) return output_failed();
        part_.open = false;
        if (o_.warn) o_.warn("skipping '" + e.source + "': its data does not compress below 2 GiB, the most one entry can hold");
        ++result_.skipped;
        return true;
    }
    if (!out_.patch(part_.header_pos, encode_header(f))) return output_failed();
    part_.open = false;
    return true;
}

// The file position after count data bytes from raw_start.
uint64_t Packer::raw_after(size_t entry, uint64_t raw_start, size_t count) {
    const PackEntry& e = entries_[entry];
    if (e.fields.file_type != type_text) return raw_start + count;
    EntrySource s;
    std::string error;
    if (!s.open(e, o_.tree.follow_links, &error)) return raw_start + count;
    s.restart(raw_start);
    Bytes skip(count);
    size_t got = 0;
    while (got < count) {
        int64_t n = s.read(skip.data() + got, count - got, &error);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return s.raw_position();
}

// The segment does not fit in what is left of the volume: the part ends
// with the longest prefix that does, and the rest goes on in the next one.
bool Packer::split_segment(Item& item) {
    SegmentTask& t = *item.task;
    const size_t size = t.size();
    size_t taken = 0;
    if (part_.stored) {
        taken = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), part_.room - static_cast<int64_t>(part_.written)));
        if (!write_data(t.data(), taken)) return false;
    } else {
        const double free_bits =
            static_cast<double>((part_.room - static_cast<int64_t>(part_.written)) * 8) - static_cast<double>(part_.bits.bit_count);
        const double bits_per_byte = static_cast<double>(t.bits.bit_count) / static_cast<double>(size);
        size_t length = std::min(size - 1, static_cast<size_t>(std::max(0.0, free_bits / bits_per_byte * 0.97)));
        BitStream prefix;
        for (int attempt = 0; length > 0; ++attempt) {
            prefix = BitStream{};
            encode_piece(encoders_, t.method, t.data(), t.prime, length, prefix);
            if (static_cast<double>(prefix.bit_count) <= free_bits) break;
            if (attempt >= 8) {
                length = 0;
                break;
            }
            size_t shrunk = static_cast<size_t>(static_cast<double>(length) * free_bits /
                                                static_cast<double>(prefix.bit_count) * 0.97);
            length = std::min(length - 1, shrunk);
        }
        if (length > 0) {
            if (!write_bits(prefix)) return false;
            taken = length;
        } else if (part_.length == 0) {
            // Not even a short compressed piece fits: this part is stored,
            // and may then hold the whole segment after all.
            part_.stored = true;
            if (static_cast<int64_t>(size) <= part_.room) return append_segment(item);
            taken = static_cast<size_t>(part_.room);
            if (!write_data(t.data(), taken)) return false;
        }
    }
    part_.crc = crc32_combine(part_.crc, crc32_of(t.data(), taken), taken);
    part_.length += taken;
    if (progress_) progress_->advance(taken);
    result_.bytes_in += taken;
    const size_t entry = item.entry;
    const uint64_t offset = item.offset + taken;
    const uint64_t raw = raw_after(entry, item.raw_start, taken);
    if (!end_part(false)) return false;
    std::string error;
    if (!out_.next_volume(&error)) return output_failed(error);
    restart_at(entry, offset, raw);
    return result_.error.empty();
}

bool Packer::append_segment(Item& item) {
    SegmentTask& t = *item.task;
    pool_.wait(t);
    const int64_t free_bytes = part_.room - static_cast<int64_t>(part_.written);
    const int64_t needed = part_.stored ? static_cast<int64_t>(t.size())
                                        : static_cast<int64_t>((part_.bits.bit_count + t.bits.bit_count + 7) / 8);
    if (needed > free_bytes) return split_segment(item);
    if (part_.stored ? !write_data(t.data(), t.size()) : !write_bits(t.bits)) return false;
    data_in_ += t.size();
    data_out_ += part_.stored ? t.size() : t.bits.bit_count / 8;
    part_.crc = crc32_combine(part_.crc, t.crc, t.size());
    part_.length += t.size();
    if (progress_) progress_->advance(t.size());
    result_.bytes_in += t.size();
    return true;
}

bool Packer::consume(Item& item) {
    switch (item.kind) {
    case Item::failed:
        if (part_.open && part_.entry == item.entry) {
            if (part_.offset > 0) return fatal(item.message);
            if (!out_.cut(part_.header_pos)) return output_failed();
            part_.open = false;
        }
        if (o_.warn) o_.warn(item.message);
        ++result_.skipped;
        return true;
    case Item::segment:
        if (!part_.open && !begin_part(item.entry, item.offset, item.raw_start, true)) return false;
        return append_segment(item);
    case Item::end:
        if (!part_.open && !begin_part(item.entry, 0, 0, false)) return false;
        if (!end_part(true)) return false;
        ++result_.files;
        if (item.changed) {
            // Packed at the size the walk saw, or shorter: the archive holds
            // no one moment of the file.
            if (o_.warn) o_.warn("'" + entries_[item.entry].source + "': file changed as we read it");
            ++result_.changed;
        }
        return true;
    }
    return true;
}

// An input named on the command line that a volume of the set would
// replace: "" when there is none.
std::string input_named_like_a_volume(const PackOptions& o) {
    if (o.volume_size <= 0) return "";
    for (int n = 1; n <= 99; ++n) {
        const std::string volume = volume_file_name(o.output, n);
        struct stat v;
        if (::stat(volume.c_str(), &v) != 0 || !S_ISREG(v.st_mode)) continue;
        for (const std::string& input : o.inputs) {
            const std::string source = o.tree.base_dir.empty() ? input : o.tree.base_dir + "/" + input;
            struct stat st;
            if ((o.tree.follow_links ? ::stat(source.c_str(), &st) : ::lstat(source.c_str(), &st)) == 0 &&
                st.st_dev == v.st_dev && st.st_ino == v.st_ino && (stat_identifies_files || source == volume))
                return source;
        }
    }
    return "";
}

PackResult Packer::run(const std::vector<PackEntry>* given) {
    std::string error;
    // Nothing is written when a volume would take the place of an input.
    if (std::string input = given ? "" : input_named_like_a_volume(o_); !input.empty()) {
        result_.usage_error = true;
        fatal("'" + input + "' is an input and the name of a volume to be written");
        return result_;
    }
    // The output first: the walk must know it to leave it out.
    if (!out_.create(&error)) {
        result_.output_failed = error.find("the module") == std::string::npos;
        fatal(error);
        return result_;
    }
    TreeOptions tree = o_.tree;
    tree.own_outputs.insert(tree.own_outputs.end(), out_.replaced().begin(), out_.replaced().end());
    tree.own_temporaries = out_.temporaries();
    // Later volumes left by an earlier run will be overwritten: never read.
    if (o_.volume_size > 0)
        for (int n = 1; n <= 99; ++n) {
            struct stat st;
            if (::stat(volume_file_name(o_.output, n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                tree.own_outputs.push_back({st.st_dev, st.st_ino});
        }
    std::function<void(const std::string&)> warn = o_.warn;
    if (!warn) warn = [](const std::string&) {};
    entries_ = given ? *given : collect_entries(o_.inputs, tree, warn, &result_.skipped, &error);
    if (!error.empty()) {
        fatal(error);
        return result_;
    }
    // Fixed dates: every entry dated the archive time, or none later.
    if (o_.archive_time >= 0)
        for (PackEntry& e : entries_)
            if (o_.fixed_entry_time || e.mtime_seconds > o_.archive_time) set_entry_time(e, o_.archive_time, 0);
    ArchiveRecord record;
    if (!o_.startup_program.empty()) {
        error = startup_record(entries_, o_.startup_program, o_.startup_arguments, o_.tree.dos_names, &record);
        if (!error.empty()) {
            fatal(error);
            return result_;
        }
    }
    if (!out_.begin_archive(archive_main_fields(o_), record, o_.volume_check, &error)) {
        result_.output_failed = true;
        fatal(error);
        return result_;
    }
    uint64_t total = 0;
    for (const PackEntry& e : entries_)
        if (!e.is_directory) total += e.size;
    progress_ = std::make_unique<Progress>(o_.progress && ::isatty(2), total);

    pump();
    progress_->clear();
    if (!result_.error.empty()) return result_;
    if (!out_.finish(&error)) {
        result_.output_failed = true;
        fatal(error);
        return result_;
    }
    result_.bytes_out = out_.archive_bytes();
    return result_;
}

// Reads ahead and writes in order until every entry is written or the run
// fails; then waits for the segments still being encoded.
void Packer::pump() {
    // Two segments in hand per thread keep every thread busy while the
    // results are written in order; more would only hold memory.
    max_pending_tasks_ = static_cast<size_t>(std::max(1, pool_.threads()) * 2);
    bool more = true;
    while (result_.error.empty()) {
        if (more && (pending_.empty() || may_read_ahead())) {
            more = produce();
            continue;
        }
        if (pending_.empty()) {
            if (!source_) break;  // every entry read and written
            more = true;          // a split went back to read on
            continue;
        }
        Item item = std::move(pending_.front());
        pending_.pop_front();
        if (item.task) {
            --pending_tasks_;
            pending_bytes_ -= item.task->size();
        }
        consume(item);
    }
    for (Item& item : pending_)
        if (item.task) pool_.wait(*item.task);
}

}  // namespace

HeaderFields archive_main_fields(const PackOptions& options) {
    HeaderFields f;
    f.file_type = type_comment;
    f.name = options.archive_name.empty() ? std::filesystem::path(options.output).filename().string()
                                          : options.archive_name;
    f.comment = options.comment;
    uint32_t when = dos_date_time_from_unix(options.archive_time >= 0 ? options.archive_time : now_seconds());
    f.date_time = when;
    f.compressed_size = when;  // the modification date in a main header
    return f;
}

PackResult pack_archive(const PackOptions& options) {
    Packer packer(options);
    return packer.run(nullptr);
}

std::vector<PackEntry> collect_entries(const PackOptions& options, std::string* error) {
    int skipped = 0;
    return collect_entries(options.inputs, options.tree, [](const std::string&) {}, &skipped, error);
}

std::string write_archive(const PackOptions& options, const std::vector<PackEntry>& entries) {
    Packer packer(options);
    return packer.run(&entries).error;
}
