// Replaying a result of decoding ahead (decode/ahead.h) for the current entry.
#pragma once

struct DecodeContext;

// For the context's entry (the current one), its data next in the archive
// stream: gives the sink, the progress indicator and the messages what
// decoding it would, and leaves the context where decoding would, from the
// worker's result; false (nothing done) when there is no such result.
bool ahead_replay(DecodeContext& ctx);
