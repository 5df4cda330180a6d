// Listing (commands l and v) and the attribute letters. Listing reads
// headers only, never entry data, and reports no errors of its own.
#include "entries/listing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/records.h"
#include "entries/file_services.h"
#include "format/dos_date.h"
#include "frame/console.h"
#include "frame/output.h"
#include "frame/ratio.h"

namespace {

// Host names by host_os; the list ends with an empty name, and its five
// names bound the lookup.
const char* const host_names[] = {"MS-DOS", "PRIMOS", "UNIX", "AMIGA", "MAC-OS", ""};
constexpr unsigned host_name_count = 5;

// The index is unsigned, so one upper bound is enough. A host number of 5 or more gives an empty
// name, which the padded column in list_entry prints as blanks.
const char* host_name(unsigned host) { return host < host_name_count ? host_names[host] : ""; }

char type_letter(int file_type) {
    switch (file_type) {
    case type_binary: return 'B';
    case type_text: return 'T';
    case type_label: return 'V';
    default: return 'D';  // directories and every unknown type
    }
}

}  // namespace

// Starts from a writable file with no flags set and overwrites one position per bit, so the result
// is four characters long, as the listing column expects. Read-only replaces the W: archive plus
// read-only gives "A--R", and a mode of 0 leaves "---W".
std::string format_attributes(uint16_t file_mode) {
    std::string text = "---W";
    if (file_mode & attribute_archive) text[0] = 'A';
    if (file_mode & attribute_system) text[1] = 'S';
    if (file_mode & attribute_hidden) text[2] = 'H';
    if (file_mode & attribute_read_only) text[3] = 'R';
    return text;
}

void print_list_header() {
    if (settings.verbose_list)
        msg_printf("Sequence/Pathname/Comment\nRev Host OS  ");
    else
        msg_printf("Filename     ");
    msg_printf("  Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n");
    msg_printf("------------ ---------- ---------- ----- ----------------- -------- -----------\n");
}

// Returns 1 when the entry was printed and 0 when it was passed over. The heading appears only
// while listed_so_far is 0, so the caller must count printed entries, not entries read.
int list_entry(int listed_so_far, int sequence) {
    // Decided before the heading and the totals, so that an entry already on disk neither prints
    // anything nor adds to the sums.
    if (settings.only_new && file_exists(settings.target_dir + header.name)) return 0;

    if (listed_so_far == 0) print_list_header();

    totals.volume_original += header.original_size;
    totals.volume_compressed += static_cast<uint32_t>(header.compressed_size);
    if (settings.check_disk_space) {
        // The driver measures the cluster before the first entry; a size of
        // 0 (nothing measured) counts bytes as they are.
        uint32_t cluster = totals.cluster_size ? totals.cluster_size : 1;
        // Rounds up to whole clusters: 5000 bytes with a cluster of 2048 count as 3 clusters, 6144
        // bytes. An empty entry adds nothing.
        totals.space_needed += (header.original_size + cluster - 1) / cluster * cluster;
    }

    if (settings.verbose_list) {
        msg_printf("%03d) ", sequence);
        msg_printf("%s\n", shown_name(header.name).c_str());
        if (header.comment[0]) show_comment(header.comment);
        msg_printf("%2d  %-8s ", header.archiver_version, host_name(header.host_os));
    } else {
        size_t length = std::strlen(header.name);
        // An offset beyond the end of the name is held at its terminator, so the name comes out
        // empty instead of being read past its end.
        const char* bare = header.name + (header.name_offset <= length ? header.name_offset : length);
        std::string shown = shown_name(bare);
        // A longer name keeps its own line, and the following line is indented so that the numbers
        // still stand under their headings.
        if (shown.size() <= 12)
            msg_printf("%-12s ", shown.c_str());
        else
            msg_printf("%-12s \n             ", shown.c_str());
    }

    unsigned ratio = ratio_permille(header.compressed_size, static_cast<int32_t>(header.original_size));
    std::string when = format_date_time(header.date_time);
    // The mode bits are read as DOS attributes only for entries from that host; others get four
    // blanks to hold the column.
    std::string attributes = header.host_os == host_msdos ? format_attributes(header.file_mode) : "    ";
    // The ratio is in thousandths, so 473 prints as 0.473. The century is cut from the date and
    // shown by the character before it: 1994 prints as " 94" and 2004 as "+04". This relies on a
    // text that starts with a four-digit year.
    msg_printf("%10ld %10ld %u.%03u%c%s %08lX %4s%c%c%c%u%c%c%c", static_cast<long>(static_cast<int32_t>(header.original_size)),
               static_cast<long>(header.compressed_size), ratio / 1000, ratio % 1000, when[0] == '1' ? ' ' : '+',
               when.c_str() + 2, static_cast<unsigned long>(header.file_crc), attributes.c_str(),
               (header.flags & flag_backup) ? '*' : ' ', type_letter(header.file_type),
               header.name_offset > 0 ? '+' : ' ', static_cast<unsigned>(static_cast<uint16_t>(header.method)),
               (header.flags & flag_garbled) ? 'G' : ' ', (header.flags & flag_volume) ? 'V' : ' ',
               (header.flags & flag_ext_file) ? 'X' : ' ');
    msg_printf("\n");
    return 1;
}
