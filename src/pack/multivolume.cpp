// Multi-volume sets: the entries are laid out over volume files of at most
// the given size. The first volume is the self-extractor (or a plain archive
// with --no-stub); later volumes take its name with the last two characters
// replaced by 01, 02, ... Every volume is a main header (flag 0x04 when
// another volume follows), entries and the end marker.
//
// A file that does not fit in what is left of a volume is split: its part at
// the end of one volume has flag 0x04, its part at the start of the next has
// flag 0x08 and the position of that part inside the whole file. Each part
// is an entry of its own: its data is a compressed stream of its own (stored
// when compressing would make it grow), with its own sizes and CRC.
//
// The module cannot be split: a first volume too small for it plus the
// archive headers holds only the main header and the end marker, and the
// entries start in the second volume.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "format/volume_name.h"
#include "pack/multivolume.h"

namespace fs = std::filesystem;

namespace {

// Parts smaller than this are not begun at the end of a volume that already
// holds something: the next volume takes the data instead.
const int64_t min_part = 64;

struct VolumeSet {
    const PackOptions& options;
    HeaderFields main_fields;
    Bytes prefix;  // the module, in front of the first volume
    Bytes body;    // the entries of the current volume
    int number = 0;  // 0: the first volume; later ones 1..99
    size_t first_main_size = 0, later_main_size = 0;
    std::string error;

    explicit VolumeSet(const PackOptions& o) : options(o) {}

    // Bytes still free in the current volume, its end marker kept aside.
    int64_t room() const {
        size_t main_size = number == 0 ? first_main_size : later_main_size;
        return options.volume_size - static_cast<int64_t>(prefix.size() + main_size + body.size() + 4);
    }

    std::string file_name() const {
        return number == 0 ? options.output : volume_file_name(options.output, number);
    }

    bool write_volume(bool continues) {
        HeaderFields m = main_fields;
        if (continues) m.flags |= 0x04;
        // The comment (with a built-in switch line, if any) belongs to the
        // first volume; later volumes would only show it again.
        if (number > 0) m.comment.clear();
        Bytes h = encode_header(m);
        Bytes end = end_marker();
        std::string name = file_name();
        std::ofstream file(name, std::ios::binary | std::ios::trunc);
        if (!file) {
            error = "cannot create " + name;
            return false;
        }
        file.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
        file.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
        file.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        file.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
        file.close();
        if (!file) {
            error = "cannot write " + name;
            return false;
        }
        if (number == 0 && !options.no_stub) ::chmod(name.c_str(), 0755);
        return true;
    }

    // Closes the current volume (another one follows) and begins the next.
    bool next_volume() {
        if (!write_volume(true)) return false;
        if (number == 99) {
            error = "more than 100 volumes: choose a larger volume size";
            return false;
        }
        ++number;
        prefix.clear();
        body.clear();
        return true;
    }

    void append(const Bytes& header_bytes, const Bytes& data) {
        body.insert(body.end(), header_bytes.begin(), header_bytes.end());
        body.insert(body.end(), data.begin(), data.end());
    }

    // An entry without data (a directory or an empty file): never split.
    bool place_whole(const Bytes& header_bytes) {
        if (static_cast<int64_t>(header_bytes.size()) > room()) {
            if (!next_volume()) return false;
            if (static_cast<int64_t>(header_bytes.size()) > room()) {
                error = "the volume size is too small for the headers";
                return false;
            }
        }
        append(header_bytes, {});
        return true;
    }

    // Encodes data[offset, offset + length) as one part with the fields of
    // the entry; part holds the header fields for it.
    Bytes encode_part(const Bytes& data, int64_t offset, int64_t length, HeaderFields& part) const {
        Bytes slice(data.begin() + offset, data.begin() + offset + length);
        return encode_entry_data(slice, part, options);
    }

    bool place_file(const PackEntry& entry, const Bytes& data) {
        const int64_t size = static_cast<int64_t>(data.size());
        // The whole file in one part: what is stored when it fits, and the
        // compression ratio that guides the size of split parts.
        HeaderFields whole_fields = entry.fields;
        Bytes whole = encode_entry_data(data, whole_fields, options);
        double ratio = static_cast<double>(whole.size()) / static_cast<double>(size);
        {
            Bytes h = encode_header(whole_fields);
            if (static_cast<int64_t>(h.size() + whole.size()) <= room()) {
                append(h, whole);
                return true;
            }
        }

        int64_t offset = 0;
        while (offset < size) {
            HeaderFields base = entry.fields;
            base.flags = offset > 0 ? 0x08 : 0;
            base.ext_position = static_cast<int32_t>(offset);
            const int64_t header_size = static_cast<int64_t>(encode_header(base).size());
            const int64_t rest = size - offset;
            int64_t free_bytes = room() - header_size;
            bool fresh = body.empty();
            if (free_bytes < 1 || (!fresh && free_bytes < min_part && free_bytes < rest)) {
                if (!next_volume()) return false;
                if (room() - header_size < 1) {
                    error = "the volume size is too small for the headers";
                    return false;
                }
                continue;
            }

            HeaderFields part;
            Bytes stored;
            int64_t length = rest;
            // Try the whole rest when it may fit, else a slice sized by the
            // ratio; shrink until it fits. A slice no longer than the free
            // room always fits, since a part that would grow is stored.
            if (static_cast<double>(rest) * ratio > static_cast<double>(free_bytes) * 1.05)
                length = std::min(rest, std::max<int64_t>(free_bytes, static_cast<int64_t>(free_bytes / ratio * 0.97)));
            for (int attempt = 0;; ++attempt) {
                part = base;
                stored = encode_part(data, offset, length, part);
                int64_t got = static_cast<int64_t>(stored.size());
                if (got <= free_bytes) break;
                int64_t shrunk = static_cast<int64_t>(static_cast<double>(length) * free_bytes / got * 0.97);
                length = attempt >= 6 ? std::min(length - 1, free_bytes)
                                      : std::max<int64_t>(1, std::min(length - 1, shrunk));
            }
            if (offset + length < size) part.flags |= 0x04;
            append(encode_header(part), stored);
            offset += length;
            if (offset < size && !next_volume()) return false;
        }
        return true;
    }
};

}  // namespace

std::string pack_volumes(const PackOptions& options, const std::vector<PackEntry>& entries) {
    VolumeSet set(options);
    if (!options.no_stub && !read_input_file(options.stub, set.prefix)) return "cannot read the module " + options.stub;

    HeaderFields& m = set.main_fields;
    m = archive_main_fields(options);
    set.first_main_size = encode_header(m).size();
    HeaderFields later = m;
    later.comment.clear();
    set.later_main_size = encode_header(later).size();

    for (const PackEntry& e : entries) {
        if (e.is_directory) {
            HeaderFields f = e.fields;
            if (!set.place_whole(encode_header(f))) return set.error;
            continue;
        }
        Bytes data;
        if (!read_input_file(e.source, data)) return "cannot read " + e.source;
        if (data.size() > 0x7FFFFFFFu) return e.source + " is too large for one entry";
        if (e.fields.file_type == 1) data = as_text(data);
        if (data.empty()) {
            HeaderFields f = e.fields;
            Bytes none = encode_entry_data(data, f, options);
            if (!set.place_whole(encode_header(f))) return set.error;
            continue;
        }
        if (!set.place_file(e, data)) return set.error;
    }
    if (!set.write_volume(false)) return set.error;
    return "";
}
