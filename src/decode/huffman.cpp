// The decoder of methods 1 to 3.
//
// The stream is a sequence of blocks: a 16-bit symbol count, the code of the
// code-length alphabet, the literal/length code, the distance code, then the
// symbols. Codes are looked up by the top 12 (literal/length) or 8 (small
// alphabets) bits of the 16-bit bit window; longer codes walk a tree.
//
// The decoding runs over one of two bit inputs with the same meaning: the
// byte-at-a-time BitReader, and a bulk reader that keeps a 64-bit bit buffer
// over a staging buffer filled from the archive stream (ungarbled, zeros
// past the compressed size, 0xFF past the end of the file) and settles the
// byte count, the stream position and the garble cursor at the end exactly
// as the BitReader would have left them.
#include "decode/huffman.h"

#include <algorithm>
#include <cstring>

#include "common/records.h"
#include "decode/bit_reader.h"
#include "decode/code_tables.h"
#include "decode/decode_entry.h"
#include "decode/garble.h"
#include "format/bits.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

uint16_t tree_left[tree_nodes];
uint16_t tree_right[tree_nodes];
void (*bad_data_pause)(int seconds) = host_sleep_seconds;

namespace {

constexpr int literal_table_bits = 12;
constexpr int aux_table_bits = 8;
constexpr int literal_table_size = 1 << literal_table_bits;
constexpr int aux_table_size = 1 << aux_table_bits;

uint8_t symbol_lengths[literal_symbols];
uint8_t aux_lengths[length_symbols];
uint16_t* symbol_table = nullptr;  // 4096 entries, far heap
uint16_t* aux_table = nullptr;     // 256 entries, far heap
uint32_t block_left = 0;

// Packed forms of the two lookup tables, rebuilt from them after every
// change: a symbol with its code length, or a tree node to walk from.
constexpr uint32_t node_flag = 0x80000000u;
uint32_t literal_fast[literal_table_size];
uint32_t aux_fast[aux_table_size];

struct BadData {};

[[noreturn]] void bad_data() {
    if (header.is_garbled) {
        bad_data_pause(5);
        msg_printf("Bad file data or bad password, ");
    } else {
        msg_printf("Bad file data, ");
    }
    throw BadData{};
}

void derive_literal_fast() {
    for (int i = 0; i < literal_table_size; ++i) {
        uint32_t v = symbol_table[i];
        literal_fast[i] = v < literal_symbols ? v | static_cast<uint32_t>(symbol_lengths[v]) << 16 : v | node_flag;
    }
}

void derive_aux_fast(unsigned alphabet) {
    for (int i = 0; i < aux_table_size; ++i) {
        uint32_t v = aux_table[i];
        aux_fast[i] = v < alphabet ? v | static_cast<uint32_t>(aux_lengths[v]) << 16 : v | node_flag;
    }
}

// Walks the tree from node j with the bits of the 16-bit window from
// first_bit downward; bits below bit 0 count as 0. A walk longer than the
// tree has nodes runs in a circle (tables left from another alphabet): bad
// data.
unsigned walk_tree(unsigned j, unsigned alphabet, unsigned window, int first_bit) {
    int bit = first_bit;
    for (int steps = 0; j >= alphabet; ++steps) {
        if (steps >= tree_nodes || j >= static_cast<unsigned>(tree_nodes)) bad_data();
        unsigned b = bit >= 0 ? (window >> bit) & 1u : 0u;
        --bit;
        j = b ? tree_right[j] : tree_left[j];
    }
    return j;
}

// The byte-at-a-time input.
struct PerByteInput {
    void begin() { bits_begin(); }
    void ensure() {}
    unsigned peek16() const { return bit_reader.bit_buffer; }
    void consume(int n) { fill_bits(n); }
    void finish() {}
};

// The bulk input.
constexpr size_t stage_size = 16384;
uint8_t stage_area[stage_size + 16];

struct BulkInput {
    uint64_t acc = 0;  // the next bits, most significant first
    int nbits = 0;     // how many of them are valid
    const uint8_t* p = stage_area;    // next byte to move into acc
    const uint8_t* end = stage_area;  // end of the staged bytes
    int64_t stage_base = 0;  // entry byte index of stage_area[0]
    int64_t staged = 0;      // entry bytes staged so far
    int64_t fetched = 0;     // bytes read from the archive stream
    int64_t limit = 0;       // the compressed size at the start
    int64_t entry_start = 0;
    bool at_end = false;
    bool garbled = false;
    const char* password = "";
    size_t password_length = 0;
    size_t cursor_start = 0;
    size_t cursor = 0;
    uint8_t modifier = 0;

    void restage() {
        size_t keep = static_cast<size_t>(end - p);
        std::memmove(stage_area, p, keep);
        stage_base += p - stage_area;
        p = stage_area;
        uint8_t* out = stage_area + keep;
        uint8_t* first_new = out;
        size_t room = stage_size - keep;
        while (room > 0) {
            if (staged < limit && !at_end) {
                const unsigned char* data = nullptr;
                size_t n = archive_stream ? stream_peek(archive_stream, &data) : 0;
                if (n == 0) {
                    at_end = true;
                    continue;
                }
                n = std::min({n, room, static_cast<size_t>(limit - staged)});
                std::memcpy(out, data, n);
                stream_consume(archive_stream, n);
                fetched += static_cast<int64_t>(n);
                staged += static_cast<int64_t>(n);
                out += n;
                room -= n;
            } else {
                // Past the end of the file 0xFF, past the compressed size 0.
                size_t n = staged < limit ? std::min(room, static_cast<size_t>(limit - staged)) : room;
                std::memset(out, staged < limit ? 0xFF : 0x00, n);
                staged += static_cast<int64_t>(n);
                out += n;
                room -= n;
            }
        }
        if (garbled) {
            for (uint8_t* q = first_new; q < out; ++q) {
                *q ^= static_cast<uint8_t>(modifier + static_cast<uint8_t>(password[cursor]));
                if (password_length && ++cursor >= password_length) cursor = 0;
            }
        }
        end = out;
    }

    void refill() {
        if (end - p < 8) restage();
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = byte_swap64(w);
        acc |= w >> nbits;
        int bytes = (63 - nbits) >> 3;
        p += bytes;
        nbits += bytes << 3;
    }

    void begin() {
        limit = header.compressed_size > 0 ? header.compressed_size : 0;
        entry_start = archive_stream ? stream_tell(archive_stream) : 0;
        garbled = header.is_garbled;
        password = settings.password.c_str();
        password_length = std::strlen(password);
        cursor_start = garble_cursor < password_length ? garble_cursor : 0;
        cursor = cursor_start;
        modifier = header.garble_modifier;
        acc = 0;
        nbits = 0;
        p = end = stage_area;
        stage_base = staged = fetched = 0;
        at_end = false;
        refill();
    }
    void ensure() {
        if (nbits < 48) refill();
    }
    unsigned peek16() const { return static_cast<unsigned>(acc >> 48); }
    void consume(int n) {
        acc <<= n;
        nbits -= n;
    }

    // Leaves everything as the byte-at-a-time reader would: it has taken
    // ceil((bits used + 16) / 8) bytes.
    void finish() {
        ensure();
        int64_t used = (stage_base + (p - stage_area)) * 8 - nbits;
        int64_t taken = (used + 16 + 7) / 8;
        int64_t left = static_cast<int64_t>(header.compressed_size) - taken;
        header.compressed_size = static_cast<int32_t>(std::max<int64_t>(0, left));
        if (archive_stream) stream_seek(archive_stream, entry_start + std::min(taken, fetched), SEEK_SET);
        if (garbled && password_length)
            garble_cursor = static_cast<size_t>((cursor_start + static_cast<uint64_t>(taken)) % password_length);
        int pending = static_cast<int>(taken * 8 - used - 16);
        bit_reader.bit_buffer = static_cast<uint16_t>(acc >> 48);
        bit_reader.pending_count = static_cast<uint8_t>(pending);
        bit_reader.pending_byte =
            pending ? static_cast<uint8_t>(((acc << 16) >> 56) & (0xFFu << (8 - pending))) : 0;
    }
};

// The decoding loop's view of an input. For the bulk input it keeps the bit
// buffer in locals, so that stores into the window (bytes, which may alias
// anything) do not force it back to memory; store() and load() move it
// to and from the input around everything else that reads the input.
template <class In>
struct Hot;

template <>
struct Hot<PerByteInput> {
    explicit Hot(PerByteInput&) {}
    void load() {}
    void store() {}
    void ensure() {}
    unsigned peek16() const { return bit_reader.bit_buffer; }
    void consume(int n) { fill_bits(n); }
};

template <>
struct Hot<BulkInput> {
    BulkInput& in;
    uint64_t acc = 0;
    int nbits = 0;
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    explicit Hot(BulkInput& input) : in(input) { load(); }
    void load() {
        acc = in.acc;
        nbits = in.nbits;
        p = in.p;
        end = in.end;
    }
    void store() {
        in.acc = acc;
        in.nbits = nbits;
        in.p = p;
    }
    void ensure() {
        if (nbits >= 48) return;
        if (end - p < 8) {
            store();
            in.restage();
            load();
        }
        uint64_t w;
        std::memcpy(&w, p, 8);
        w = byte_swap64(w);
        acc |= w >> nbits;
        int bytes = (63 - nbits) >> 3;
        p += bytes;
        nbits += bytes << 3;
    }
    unsigned peek16() const { return static_cast<unsigned>(acc >> 48); }
    void consume(int n) {
        acc <<= n;
        nbits -= n;
    }
};

// A decoder's own bit state is written back before a tree walk, which may
// end the entry as bad data; a plain input has nothing to write back.
template <class In>
void save_bits(Hot<In>& bits) {
    bits.store();
}
template <class Bits>
void save_bits(Bits&) {}

// One symbol: the fast table gives it with its length, or the root of the
// tree for a code longer than the table, walked from first_bit of the next
// 16 bits.
template <class Bits>
DOZADAV_ALWAYS_INLINE unsigned next_symbol(Bits& bits, const uint32_t* fast, int shift,
                                                           unsigned alphabet, const uint8_t* lengths, int first_bit) {
    unsigned w = bits.peek16();
    uint32_t e = fast[w >> shift];
    if (!(e & node_flag)) {
        bits.consume(static_cast<int>(e >> 16));
        return e & 0xFFFFu;
    }
    save_bits(bits);
    unsigned symbol = walk_tree(e & 0xFFFFu, alphabet, w, first_bit);
    bits.consume(lengths[symbol]);
    return symbol;
}

template <class In>
unsigned take_bits(In& in, int n) {
    if (n <= 0) return 0;
    in.ensure();
    unsigned v = in.peek16() >> (16 - n);
    in.consume(n);
    return v;
}

template <class In>
void read_aux_lengths(In& in, int count, int count_bits, int special_index) {
    int n = static_cast<int>(take_bits(in, count_bits));
    if (n == 0) {
        unsigned c = take_bits(in, count_bits);
        if (c >= static_cast<unsigned>(count)) bad_data();
        std::memset(aux_lengths, 0, static_cast<size_t>(count));
        for (int i = 0; i < aux_table_size; ++i) aux_table[i] = static_cast<uint16_t>(c);
        derive_aux_fast(static_cast<unsigned>(count));
        return;
    }
    if (n > count) bad_data();
    int i = 0;
    while (i < n) {
        in.ensure();
        unsigned w = in.peek16();
        int c = static_cast<int>(w >> 13);
        if (c == 7) {
            for (int bit = 12; bit >= 0 && ((w >> bit) & 1u); --bit) ++c;
            if (c > 16) bad_data();
        }
        in.consume(c < 7 ? 3 : c - 3);
        aux_lengths[i++] = static_cast<uint8_t>(c);
        if (i == special_index) {
            int z = static_cast<int>(take_bits(in, 2));
            for (; z > 0 && i < count; --z) aux_lengths[i++] = 0;
        }
    }
    for (; i < count; ++i) aux_lengths[i] = 0;
    if (!build_code_table(count, aux_lengths, aux_table_bits, aux_table, aux_table_size)) bad_data();
    derive_aux_fast(static_cast<unsigned>(count));
}

template <class In>
void read_symbol_lengths(In& in) {
    int n = static_cast<int>(take_bits(in, 9));
    if (n == 0) {
        unsigned c = take_bits(in, 9);
        if (c >= static_cast<unsigned>(literal_symbols)) bad_data();
        std::memset(symbol_lengths, 0, sizeof symbol_lengths);
        for (int i = 0; i < literal_table_size; ++i) symbol_table[i] = static_cast<uint16_t>(c);
        derive_literal_fast();
        return;
    }
    if (n > literal_symbols) bad_data();
    int i = 0;
    while (i < n) {
        in.ensure();
        unsigned c = next_symbol(in, aux_fast, 8, length_symbols, aux_lengths, 7);
        if (c == 0) {
            symbol_lengths[i++] = 0;
        } else if (c <= 2) {
            int run = c == 1 ? static_cast<int>(take_bits(in, 4)) + 3 : static_cast<int>(take_bits(in, 9)) + 20;
            if (i + run > literal_symbols) bad_data();
            std::memset(symbol_lengths + i, 0, static_cast<size_t>(run));
            i += run;
        } else {
            symbol_lengths[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    for (; i < literal_symbols; ++i) symbol_lengths[i] = 0;
    if (!build_code_table(literal_symbols, symbol_lengths, literal_table_bits, symbol_table, literal_table_size))
        bad_data();
    derive_literal_fast();
}

template <class In>
void read_block_header(In& in) {
    unsigned n = take_bits(in, 16);
    block_left = n ? n : 65536u;
    read_aux_lengths(in, length_symbols, 5, 3);
    read_symbol_lengths(in);
    read_aux_lengths(in, distance_symbols, 5, -1);
}

// Frees the per-entry memory on every way out.
struct DecoderMemory {
    uint8_t* window = nullptr;
    ~DecoderMemory() {
        release_memory(symbol_table);
        release_memory(aux_table);
        release_memory(window);
        symbol_table = aux_table = nullptr;
    }
};

// The window is kept as a line of two windows: the 26624 bytes before the
// window being filled and the window itself. When it is full it goes to the
// sink and slides down; matches then never wrap.
constexpr size_t window_line = 2 * window_size + 512;

template <class In>
void decode_with(In& in) {
    DecoderMemory memory;
    memory.window = static_cast<uint8_t*>(alloc_near(window_line));
    block_left = 0;
    symbol_table = static_cast<uint16_t*>(alloc_far(literal_table_size * sizeof(uint16_t)));
    aux_table = static_cast<uint16_t*>(alloc_far(aux_table_size * sizeof(uint16_t)));
    in.begin();
    report_memory();
    show_progress(0);

    uint8_t* const win = memory.window;
    const uint32_t original = header.original_size;
    int32_t remaining = static_cast<int32_t>(original);
    size_t pos = window_size;  // next byte; below it the previous window
    bool history_full = false;
    bool escaped = false;
    Hot<In> bits(in);
    try {
        while (remaining > 0) {
            if (block_left == 0) {
                bits.store();
                read_block_header(in);
                bits.load();
            }
            --block_left;
            bits.ensure();
            unsigned s = next_symbol(bits, literal_fast, 4, literal_symbols, symbol_lengths, 3);
            if (s < 256) {
                win[pos++] = static_cast<uint8_t>(s);
                --remaining;
                // A literal leaves at least 32 bits: a second literal of
                // the same block goes without another refill check.
                if (block_left > 0 && remaining > 0 && pos < 2 * static_cast<size_t>(window_size)) {
                    uint32_t e2 = literal_fast[bits.peek16() >> 4];
                    if (!(e2 & node_flag) && (e2 & 0xFFFFu) < 256) {
                        bits.consume(static_cast<int>(e2 >> 16));
                        --block_left;
                        win[pos++] = static_cast<uint8_t>(e2);
                        --remaining;
                    }
                }
            } else {
                unsigned length = s - 253;
                remaining -= static_cast<int32_t>(length);
                unsigned j = next_symbol(bits, aux_fast, 8, distance_symbols, aux_lengths, 7);
                unsigned d = 0;
                if (j > 0) {
                    int extra = static_cast<int>(j) - 1;
                    d = (1u << extra) + (extra ? (bits.peek16() >> (16 - extra)) : 0u);
                    bits.consume(extra);
                }
                // A distance beyond the window or before the entry's first
                // byte points at undefined window contents.
                if (d >= static_cast<unsigned>(window_size) || (!history_full && d + 1 > pos - window_size)) {
                    bits.store();
                    bad_data();
                }
                uint8_t* dst = win + pos;
                const uint8_t* src = dst - d - 1;
                if (d == 0) {
                    std::memset(dst, src[0], length);
                } else if (d >= 15) {
                    // 16-byte steps read only bytes already in place; the
                    // few bytes beyond the match are overwritten later.
                    for (unsigned k = 0; k < length; k += 16) std::memcpy(dst + k, src + k, 16);
                } else if (d >= 7) {
                    for (unsigned k = 0; k < length; k += 8) std::memcpy(dst + k, src + k, 8);
                } else {
                    for (unsigned k = 0; k < length; ++k) dst[k] = src[k];
                }
                pos += length;
            }
            if (pos >= 2 * static_cast<size_t>(window_size)) {
                show_progress(static_cast<int32_t>(original - static_cast<uint32_t>(remaining)));
                sink_write(win + window_size, window_size);
                std::memmove(win, win + window_size, pos - window_size);
                pos -= window_size;
                history_full = true;
            }
        }
        bits.store();
    } catch (const BadData&) {
        escaped = true;  // the bytes since the last full window are dropped
    }
    in.finish();
    if (!escaped && pos > static_cast<size_t>(window_size)) sink_write(win + window_size, pos - window_size);
}

}  // namespace

bool build_code_table(int symbol_count, const uint8_t* lengths, int table_bits, uint16_t* table,
                      int table_size) {
    uint16_t count[17] = {};
    uint16_t start[18] = {};
    uint16_t weight[17] = {};
    for (int ch = 0; ch < symbol_count; ++ch) {
        if (lengths[ch] > 16) return false;
        ++count[lengths[ch]];
    }
    start[1] = 0;
    for (int len = 1; len <= 16; ++len)
        start[len + 1] = static_cast<uint16_t>(start[len] + (count[len] << (16 - len)));
    if (start[17] != 0) return false;

    int jut = 16 - table_bits;
    for (int len = 1; len <= table_bits; ++len) {
        start[len] = static_cast<uint16_t>(start[len] >> jut);
        weight[len] = static_cast<uint16_t>(1u << (table_bits - len));
    }
    for (int len = table_bits + 1; len <= 16; ++len) weight[len] = static_cast<uint16_t>(1u << (16 - len));

    unsigned i = static_cast<unsigned>(start[table_bits + 1] >> jut);
    if (i != 0) {
        unsigned top = 1u << table_bits;
        for (; i < top; ++i) table[i] = 0;
    }

    unsigned next_node = static_cast<unsigned>(symbol_count);
    unsigned mask = 1u << (15 - table_bits);
    for (int ch = 0; ch < symbol_count; ++ch) {
        int len = lengths[ch];
        if (len == 0) continue;
        unsigned k = start[len];
        unsigned next = k + weight[len];
        if (len <= table_bits) {
            if (next > static_cast<unsigned>(table_size)) return false;
            for (unsigned t = k; t < next; ++t) table[t] = static_cast<uint16_t>(ch);
        } else {
            uint16_t* slot = &table[k >> jut];
            for (int step = len - table_bits; step > 0; --step) {
                if (*slot == 0) {
                    if (next_node >= static_cast<unsigned>(tree_nodes)) return false;
                    tree_left[next_node] = tree_right[next_node] = 0;
                    *slot = static_cast<uint16_t>(next_node++);
                } else if (*slot < symbol_count) {
                    return false;  // the path runs through a symbol
                }
                slot = (k & mask) ? &tree_right[*slot] : &tree_left[*slot];
                k = (k << 1) & 0xFFFFu;
            }
            *slot = static_cast<uint16_t>(ch);
        }
        start[len] = static_cast<uint16_t>(next);
    }
    return true;
}

void decode_huffman() {
    BulkInput in;
    decode_with(in);
}

void decode_huffman_per_byte() {
    PerByteInput in;
    decode_with(in);
}
