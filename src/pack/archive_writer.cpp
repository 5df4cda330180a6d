#include "pack/archive_writer.h"

#include <ctime>

#include "format/crc32.h"
#include "format/dos_date.h"
#include "format/format.h"
#include "pack/os.h"

namespace {

void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

Bytes encode_header(const HeaderFields& f) {
    bool continuation = (f.flags & flag_ext_file) != 0;
    Bytes basic;
    int first_size = f.first_size_override >= 0 ? f.first_size_override
                                                : (continuation ? first_size_continuation : first_size_plain);
    basic.push_back(static_cast<uint8_t>(first_size));
    basic.push_back(f.archiver_version);
    basic.push_back(f.min_version);
    basic.push_back(f.host_os);
    basic.push_back(f.flags);
    basic.push_back(f.method);
    basic.push_back(f.file_type);
    basic.push_back(f.garble_modifier);
    put32(basic, f.date_time);
    put32(basic, f.compressed_size);
    put32(basic, f.original_size);
    put32(basic, f.file_crc);
    put16(basic, f.name_offset);
    put16(basic, f.file_mode);
    put16(basic, f.host_data);
    if (continuation) put32(basic, static_cast<uint32_t>(f.ext_position));
    // The name starts at first_size: pad (or cut) the fixed part to it.
    basic.resize(static_cast<size_t>(first_size), 0);
    basic.insert(basic.end(), f.name.begin(), f.name.end());
    basic.push_back(0);
    basic.insert(basic.end(), f.comment.begin(), f.comment.end());
    basic.push_back(0);

    Bytes out = {header_id_first, header_id_second};
    put16(out, static_cast<uint32_t>(basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    uint32_t crc = crc32_of(basic.data(), basic.size());
    put32(out, f.corrupt_crc ? crc ^ 0x5A5A5A5A : crc);
    for (const Bytes& ext : f.extended_headers) {
        put16(out, static_cast<uint32_t>(ext.size()));
        out.insert(out.end(), ext.begin(), ext.end());
        put32(out, crc32_of(ext.data(), ext.size()));
    }
    put16(out, 0);
    return out;
}

Bytes end_marker() { return {header_id_first, header_id_second, 0x00, 0x00}; }

uint32_t dos_date_time_from_unix(int64_t unix_time) {
    struct tm local;
    if (!pack_os::local_time(unix_time, &local)) return dos_time_earliest;
    return dos_date_time_pack({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec});
}
