// The fast loop of the bulk input: most of an entry's symbols are decoded
// here, by the fast tables, until the block, the window or the staged input
// runs short.
#pragma once

#include <cstdint>

#include "decode/bit_inputs.h"
#include "decode/decoder_state.h"
#include "decode/window_line.h"

namespace decoder {

// Decodes symbols of a block whose codes are complete (fast_ready) while
// the block, the output and the staged input have room for one more step,
// and more than step_output bytes are left to produce. history_full: a
// whole window of history stands before the output position.
template <bool history_full>
Step fast_loop(BulkInput& in, DecoderState& st, Output& o, int32_t& remaining);

extern template Step fast_loop<false>(BulkInput&, DecoderState&, Output&, int32_t&);
extern template Step fast_loop<true>(BulkInput&, DecoderState&, Output&, int32_t&);

}  // namespace decoder
