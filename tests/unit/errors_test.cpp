// Fatal errors: every fatal message has its exit code.
#include <gtest/gtest.h>

#include "frame/errors.h"

namespace {

// Looks up the exit code of each listed message format with error_exit_code, then passes a
// separately stored string, which must get the general code fatal.
TEST(ErrorCodes, EveryFatalMessageHasItsCode) {
    struct Row {
        const char* format;
        ErrorCode code;
    } rows[] = {
        {msg_invalid_switch, user_error},       {msg_arg_table_overflow, user_error},
        {msg_password_missing, user_error},     {msg_missing_filename, user_error},
        {msg_out_of_memory, no_memory},         {msg_out_of_near_memory, no_memory},
        {msg_header_crc, crc_error},            {msg_crc_error, crc_error},
        {msg_disk_full, disk_full},             {msg_cannot_open, cannot_open},
        {msg_not_archive, not_archive},         {msg_bad_header, fatal},
        {msg_invalid_comment_header, fatal},    {msg_bad_volume_sequence, fatal},
        {msg_read_error, fatal},                {msg_seek_error, fatal},
        {msg_signal_failed, fatal},             {msg_found_errors, fatal},
    };
    // The format is printed on failure because one loop serves the whole table.
    for (const Row& r : rows) EXPECT_EQ(error_exit_code(r.format), r.code) << r.format;
    // By identity of the format, not by its text.
    static const char copy[] = "Can't open %s";
    // copy has its own address, so the lookup finds no listed message and falls back to fatal.
    EXPECT_EQ(error_exit_code(copy), fatal);
}

}  // namespace
