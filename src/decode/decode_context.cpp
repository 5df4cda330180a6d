/*
 * Copies the run-wide records into a fresh context for one entry; fields not set here, such as the
 * cursor and the bit state, start at zero.
 */
#include "decode/decode_context.h"

#include <string>

#include "common/records.h"
#include "format/format.h"

namespace {

bool debug_letter(char letter) {
    return settings.debug && settings.debug_letters.find(letter) != std::string::npos;
}

}  // namespace

DecodeContext entry_decode_context() {
    DecodeContext ctx;
    ctx.original_size = header.original_size;
    ctx.method = header.method;
    ctx.has_data = header.file_type == type_binary || header.file_type == type_text;
    // A text entry with host_os 0 keeps its eighth bit, as does every binary one.
    ctx.strip_bit_8 = header.file_type == type_text && header.host_os != 0;
    ctx.archive = archive_stream;
    ctx.compressed_left = header.compressed_size;
    ctx.garbled = header.is_garbled;
    ctx.modifier = header.garble_modifier;
    // Borrowed, not copied: changing settings.password during decoding could leave this pointer
    // dangling.
    ctx.password = settings.password.c_str();
    ctx.sink = sink.file;
    ctx.progress_mode = settings.progress_mode;
    ctx.report_ticks = debug_letter('t');
    ctx.report_memory = debug_letter('v');
    ctx.pause = run_control.bad_data_pause;
    return ctx;
}
