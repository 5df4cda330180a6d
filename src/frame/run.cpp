#include "frame/run.h"

#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"

uint32_t start_time = 0;
void (*end_run_hook)(int code) = nullptr;

namespace {

constexpr int max_exit_handlers = 4;
void (*exit_handlers[max_exit_handlers])() = {};
int exit_handler_count = 0;

}  // namespace

void add_exit_handler(void (*handler)()) {
    if (exit_handler_count < max_exit_handlers) exit_handlers[exit_handler_count++] = handler;
}

void clear_exit_handlers() { exit_handler_count = 0; }

uint32_t ticks_now() { return host_ticks_now(); }

void end_run(int code) {
    if (end_run_hook) {
        end_run_hook(code);
    }
    for (int i = exit_handler_count - 1; i >= 0; --i) exit_handlers[i]();
    host_exit(code);
}

void on_break() {
    host_ignore_breaks();
    msg_printf("\nBreak signaled!\n");
    end_run(fatal);
}
