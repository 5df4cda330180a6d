/* The peer of whole t runs: tests a file of gzip members with libdeflate,
 * the way t tests an archive's entries (decompress each, check its CRC-32,
 * keep nothing).
 *
 *   peer_inflate FILE MAX      test every member; MAX is the largest member's
 *                              original size. Prints the processor time
 *                              spent in libdeflate (decompress and CRC) on
 *                              stderr.
 *   peer_inflate -c IN OUT N   compress IN into members of N input bytes
 *                              each (libdeflate level 9).
 */
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static unsigned char* read_all(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc(n > 0 ? (size_t)n : 1);
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = (size_t)n;
    return data;
}

static int compress_members(const char* in_path, const char* out_path, size_t step) {
    size_t size;
    unsigned char* data = read_all(in_path, &size);
    FILE* out = fopen(out_path, "wb");
    if (!data || !out || step == 0) return 2;
    struct libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    unsigned char* packed = malloc(libdeflate_gzip_compress_bound(c, step));
    for (size_t at = 0; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        size_t m = libdeflate_gzip_compress(c, data + at, n, packed, libdeflate_gzip_compress_bound(c, step));
        if (m == 0 || fwrite(packed, 1, m, out) != m) return 2;
    }
    libdeflate_free_compressor(c);
    return fclose(out) == 0 ? 0 : 2;
}

int main(int argc, char** argv) {
    if (argc == 5 && argv[1][0] == '-' && argv[1][1] == 'c')
        return compress_members(argv[2], argv[3], (size_t)strtoul(argv[4], NULL, 10));
    if (argc != 3) {
        fprintf(stderr, "usage: peer_inflate FILE MAX | peer_inflate -c IN OUT N\n");
        return 2;
    }
    size_t size;
    unsigned char* data = read_all(argv[1], &size);
    size_t max = (size_t)strtoul(argv[2], NULL, 10);
    unsigned char* out = malloc(max ? max : 1);
    if (!data || !out) return 2;
    struct libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    memset(out, 0, max ? max : 1); /* first touches outside the timing */
    struct timespec t0, t1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    size_t at = 0, members = 0;
    while (at < size) {
        size_t used = 0, got = 0;
        /* The gzip form checks each member's CRC-32 itself. */
        if (libdeflate_gzip_decompress_ex(d, data + at, size - at, out, max, &used, &got) != LIBDEFLATE_SUCCESS) {
            fprintf(stderr, "member %zu: bad data\n", members);
            return 1;
        }
        at += used;
        ++members;
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    fprintf(stderr, "%zu members, %.6f s in libdeflate\n", members,
            (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9);
    libdeflate_free_decompressor(d);
    return 0;
}
