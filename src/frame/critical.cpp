// The critical-error handler: what the user is told, and asked, when a device
// operation fails for a reason the user could mend.
//
// The host layer calls the handler from inside the failing file operation.
// Retry repeats the operation, fail hands the failure to the calling code,
// which reports it in its own words; abort ends the run through the exit
// handler with exit code 2, so that a partly written output file is deleted
// like after any other fatal end.
#include "frame/critical.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/records.h"
#include "format/ascii.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "frame/run.h"
#include "host/host.h"

namespace {

const char* const error_texts[] = {
    "Write protect error",
    "Invalid unit",
    "Not ready",
    "Invalid device request",
    "Data error! (CRC)",
    "Invalid device request parameters",
    "Seek error",
    "Invalid media type",
    "Sector not found",
    "Printer out of paper",
    "Write fault",
    "Read fault",
    "General failure",
    "Internal error",
};

// The answer letters; only the first three answer this question.
const char answer_letters[] = "YNQASGC";

// What the host layer calls: the dialogue, and the end of the run on abort.
DeviceErrorAction host_callback(const DeviceError& error) {
    DeviceErrorAction action = critical_error_handler(error);
    if (action == DeviceErrorAction::abort) end_run(ErrorCode::fatal);
    return action;
}

}  // namespace

void install_critical_handler() { host_set_device_error_handler(host_callback); }

void console_out(const char* text) {
    host_console_write(text, std::strlen(text));
    host_console_flush();
}

DeviceErrorAction critical_error_handler(const DeviceError& error) {
    const char* operation = error.is_write ? "writing" : "reading";
    const char* text = error_texts[error.device_error < 13 ? error.device_error : 13];

    char message[96];
    if (error.not_disk && !error.char_device) {
        std::snprintf(message, sizeof message, "\r\nCritical device error\r\n");
    } else if (error.not_disk) {
        char name[9];
        std::memcpy(name, error.device_name, 8);
        name[8] = 0;
        std::snprintf(message, sizeof message, "\r\n%s %s device %s\r\n", text, operation, shown_name(name).c_str());
    } else {
        std::snprintf(message, sizeof message, "\r\n%s %s drive %c\r\n", text, operation,
                      static_cast<char>('A' + error.drive));
    }
    console_out(message);

    for (;;) {
        console_out("OK to retry (y/n)? ");
        int key = read_key_flushed();
        char echo[2] = {static_cast<char>(key), 0};
        console_out(echo);
        console_out("\r\n");
        int upper = ascii_upper(key);
        const char* found = upper != 0 ? std::strchr(answer_letters, upper) : nullptr;
        int index = found ? static_cast<int>(found - answer_letters) : -1;
        // This host always offers fail: N hands the failure to the caller.
        // N and Q answer the failure; any other key only asks again.
        // Redirected input that says Y to a device that keeps failing would
        // retry for ever (repeated_answers).
        RepeatedAnswers& retried = repeated_answers;
        if (index == 1 || index == 2) retried.retry_rounds = 0;
        switch (index) {
        case 0:
            if (retried.retry_rounds > 0 && retried.retried_failure == message) {
                ++retried.retry_rounds;
            } else {
                retried.retried_failure = message;
                retried.retry_rounds = 1;
            }
            // The same answer to the same failure, again and again from
            // redirected input: the operation fails, as after N.
            if (input_repeats_itself(retried.retry_rounds)) {
                retried.retry_rounds = 0;
                return DeviceErrorAction::fail;
            }
            return DeviceErrorAction::retry;
        case 1:
            return DeviceErrorAction::fail;
        case 2:
            return DeviceErrorAction::abort;
        default:
            break;
        }
    }
}
