#include "frame/run.h"

#include "common/records.h"
#include "frame/output.h"
#include "host/host.h"

void add_exit_handler(void (*handler)()) {
    RunControl& r = run_control;
    if (r.exit_handler_count < max_exit_handlers) r.exit_handlers[r.exit_handler_count++] = handler;
}

void clear_exit_handlers() { run_control.exit_handler_count = 0; }

uint32_t ticks_now() { return host_ticks_now(); }

void end_run(int code) {
    if (run_control.end_hook) run_control.end_hook(code);
    for (int i = run_control.exit_handler_count - 1; i >= 0; --i) run_control.exit_handlers[i]();
    host_exit(code);
}

void on_break() {
    host_begin_break_clean_up();
    msg_printf("\nBreak signaled!\n");
    end_run(ErrorCode::fatal);
}
