// Testing (t) and the pieces that testing and extraction share: the entry
// checks, skipping an entry, and the padded display name.
#include "entries/testing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/records.h"
#include "decode/decode_context.h"
#include "decode/decode_entry.h"
#include "decode/skip.h"
#include "format/crc32.h"
#include "format/methods.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/stream.h"

int test_entry() {
    if (check_entry_supported() != 0) return 0;
    static std::string line;  // kept for the next entry
    line.assign("Testing ");
    line += display_name(header.name);
    line += "  ";
    msg_write(line);
    sink.file = nullptr;
    if (decode_current_entry()) {
        msg_printf("OK        \n");
    } else {
        msg_printf("CRC error!\n");
        record_exit_code(ErrorCode::crc_error);
        count_error();
    }
    return 1;
}

bool decode_current_entry() {
    DecodeContext ctx = entry_decode_context();
    decode_entry(ctx);
    header.compressed_size = ctx.compressed_left;
    return crc32_value() == header.file_crc && header.compressed_size == 0;
}

int check_entry_supported() {
    if (header.min_version > 5) {
        msg_printf("Unknown version: %d, ", header.min_version);
    } else if (header.is_garbled && !settings.garble) {
        msg_printf("File is password encrypted, ");
    } else if (!method_known(header.method)) {
        msg_printf("Unknown method: %d, ", header.method);
    } else if (header.file_type != type_binary && header.file_type != type_text &&
               header.file_type != type_directory && header.file_type != type_label) {
        msg_printf("Unknown file type: %d, ", header.file_type);
    } else {
        return 0;
    }
    skip_entry();
    return -1;
}

void skip_entry() {
    msg_printf("Skipped %s\n", shown_name(header.name).c_str());
    skip_entry_data();
}

const char* display_name(const char* name) {
    // The shared area holds the shown form of the name (control characters
    // masked, as in every message), filled with blanks to the width.
    // 13 columns a directory level after the first character, at most two;
    // the name is masked only where it holds anything but printable ASCII
    // (a test without branches, which the compiler runs over whole words).
    static std::string display_area;
    size_t length = std::strlen(name);
    bool nested = length > 1 && std::memchr(name + 1, '\\', length - 1) != nullptr;
    unsigned char unprintable = 0;
    for (size_t i = 0; i < length; ++i)
        unprintable |= static_cast<unsigned char>(static_cast<unsigned char>(name[i] - 0x20) >= 0x5F);
    bool plain = unprintable == 0;
    size_t width = nested ? 26 : 13;
    display_area.assign(name, length);
    if (!plain) mask_shown(display_area);
    if (display_area.size() < width) display_area.append(width - display_area.size(), ' ');
    return display_area.c_str();
}
