// Fatal errors: every fatal message has its exit code.
#include <gtest/gtest.h>

#include "frame/errors.h"

namespace {

// A message that the lookup does not know also yields fatal, as the last check shows. The rows
// expecting fatal therefore hold for listed and unlisted messages alike, while the other rows need
// an entry of their own.
TEST(ErrorCodes, EveryFatalMessageHasItsCode) {
    struct Row {
        const char* format;
        ErrorCode code;
    } rows[] = {
        {msg_invalid_switch, ErrorCode::user_error},       {msg_arg_table_overflow, ErrorCode::user_error},
        {msg_password_missing, ErrorCode::user_error},     {msg_missing_filename, ErrorCode::user_error},
        {msg_out_of_memory, ErrorCode::no_memory},         {msg_out_of_near_memory, ErrorCode::no_memory},
        {msg_header_crc, ErrorCode::crc_error},            {msg_crc_error, ErrorCode::crc_error},
        {msg_disk_full, ErrorCode::disk_full},             {msg_cannot_open, ErrorCode::cannot_open},
        {msg_not_archive, ErrorCode::not_archive},         {msg_bad_header, ErrorCode::fatal},
        {msg_invalid_comment_header, ErrorCode::fatal},    {msg_bad_volume_sequence, ErrorCode::fatal},
        {msg_read_error, ErrorCode::fatal},                {msg_seek_error, ErrorCode::fatal},
        {msg_signal_failed, ErrorCode::fatal},             {msg_found_errors, ErrorCode::fatal},
    };
    // The message pointers themselves go into the lookup, and the text is printed only to name a
    // failing row.
    for (const Row& r : rows) EXPECT_EQ(error_exit_code(r.format), r.code) << r.format;
    // By identity of the format, not by its text.
    static const char copy[] = "Can't open %s";
    // The array has storage of its own, so its address matches no message constant and the lookup
    // falls back to fatal.
    EXPECT_EQ(error_exit_code(copy), ErrorCode::fatal);
}

}  // namespace
