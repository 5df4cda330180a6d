// Commands and switches: classifying the words of the command line (and of
// the built-in switch line), the switch parser with its letter table, the
// checks and command resolution of finish_settings, banner and help screen.
#include "cmdline/switches.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cmdline/selection.h"
#include "common/records.h"
#include "format/ascii.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"


namespace {

// The switch letters and, at the same position, the highest digit that may
// follow each one.
const char switch_letters[] = "ABCDEFGHIJKLNPRSTUVWXYZ?#&*$";
const char switch_limits[] = "1000000020000010000000000010";
static_assert(sizeof switch_letters == sizeof switch_limits);

// The sub-letters of -z, in the order of the question kinds.
const char yes_letter_set[] = "ACKMNORV";

// H and ? share one field, so -h? toggles show_help twice and leaves it at 0. The caller must
// handle the null result.
int* field_of(char letter) {
    Settings& s = settings;
    switch (letter) {
    case 'A': return &s.ansi_comments;
    case 'B': return &s.prompt_directory;
    case 'C': return &s.skip_time_check;
    case 'D': return &s.check_disk_space;
    case 'E': return &s.cmd_e;
    case 'F': return &s.freshen;
    case 'G': return &s.garble;
    case 'H': return &s.show_help;
    case 'I': return &s.progress_mode;
    case 'J': return &s.overwrite_readonly;
    case 'K': return &s.skip_preset;
    case 'L': return &s.cmd_l;
    case 'N': return &s.only_new;
    case 'P': return &s.path_match;
    case 'R': return &s.recover;
    case 'S': return &s.no_share;
    case 'T': return &s.cmd_t;
    case 'U': return &s.update;
    case 'V': return &s.cmd_v;
    case 'W': return &s.write_to;
    case 'X': return &s.cmd_x;
    case 'Y': return &s.assume_yes;
    case '?': return &s.show_help;
    case '&': return &s.debug;
    case '*': return &s.no_effect;
    case '$': return &s.volume_label;
    default: return nullptr;  // Z and # without a value change nothing
    }
}

// The default branch relies on parse_yes_letters having checked the letter against yes_letter_set:
// a letter added there without a case here would change yes_next_volume.
int* yes_field_of(char letter) {
    Settings& s = settings;
    switch (letter) {
    case 'A': return &s.yes_append;
    case 'C': return &s.yes_create_dir;
    case 'K': return &s.yes_disk_space;
    case 'M': return &s.yes_extract;
    case 'N': return &s.yes_new_name;
    case 'O': return &s.yes_overwrite;
    case 'R': return &s.flush_type_ahead;
    default: return &s.yes_next_volume;  // V
    }
}



// The decimal number at the start of text: an optional sign and digits, 0
// when there are none. Arithmetic wraps like a 32-bit long. Sets *end to the
// first character after the number.
int32_t leading_decimal(const char* text, const char** end) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A sign without digits is no number: *end goes back to text, in front of the sign.
    if (*p < '0' || *p > '9') {
        *end = text;
        return 0;
    }
    // Unsigned, because signed overflow would be undefined; 4294967297 comes out as 1.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    *end = p;
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Looks for a lower-case s, and debug_letters keeps its case, so -&s lifts the limits and -&S does
// not. It affects only switches parsed afterwards, and only while debug stays on.
bool limits_lifted() {
    return settings.debug && settings.debug_letters.find('s') != std::string::npos;
}

// A value letter whose rest holds a value takes the whole rest.
void take_value(char letter, const char* rest, const char* word) {
    Settings& s = settings;
    const char* end = nullptr;
    switch (letter) {
    case 'G':
        s.garble = 1;
        s.password = rest;
        break;
    case '&':
        s.debug = 1;
        s.debug_letters = rest;
        break;
    case '$':
        // Accepts one letter with an optional colon: c and c: both store 'C', while cd and 1: are
        // fatal. Reading rest[1] is in bounds because has_value has ruled out an empty rest.
        if (!is_ascii_letter(rest[0]) || std::strlen(rest) > 2 || (rest[1] != 0 && rest[1] != ':'))
            fatal_error(msg_invalid_switch, shown_name(word).c_str());
        s.volume_label = 1;
        s.label_drive = ascii_upper(rest[0]);
        break;
    case 'W':
        s.write_to = 1;
        s.write_name = rest;
        break;
    case 'D': {
        s.check_disk_space = 1;
        int32_t n = leading_decimal(rest, &end);
        // The suffix counts thousands, not 1024s: -d500k reserves 500000. The product is formed
        // unsigned so that a large value wraps instead of overflowing.
        if (*end == 'K' || *end == 'k') n = static_cast<int32_t>(static_cast<uint32_t>(n) * 1000u);
        s.disk_reserve = n;
        break;
    }
    case '#':
        // Keeps the low 16 bits, read as signed, so -#65537 gives 1.
        s.start_volume = static_cast<int16_t>(static_cast<uint16_t>(leading_decimal(rest, &end)));
        break;
    case 'Z':
        s.yes_letters = rest;
        parse_yes_letters(rest);
        break;
    }
}

// strchr also finds the terminating zero, so a letter of 0 would count as a value letter;
// parse_switch_group rejects 0 before it asks.
bool is_value_letter(char letter) { return std::strchr("G&$WD#Z", letter) != nullptr; }

}  // namespace

void reset_command_line() {
    // arg_table and arg_stored run in parallel by index, so they must be cleared and extended
    // together.
    command_line.arg_table.clear();
    command_line.arg_stored.clear();
    command_line.switch_char = 0;
    command_line.end_of_switches = false;
    set_fatal_banner(print_banner);
}

void classify_argument(const char* word) {
    // An empty word names nothing: it is neither a switch nor a file name.
    if (word[0] == 0) return;
    // This test comes first because it also changes state: the first switch word fixes the switch
    // character for the words after it.
    if (is_switch_argument(word)) {
        parse_switch_group(word);
        return;
    }
    char last = word[std::strlen(word) - 1];
    // Only the first bare word can become the target directory. In "out/ sub/" the second word
    // goes into arg_table as a file name, since target_dir is already set.
    if (command_line.arg_table.empty() && settings.target_dir.empty() && (last == '\\' || last == '/' || last == ':')) {
        settings.target_dir = word;
        return;
    }
    // Checked before the push, so 64 names fit and the 65th is fatal.
    if (static_cast<int>(command_line.arg_table.size()) >= max_arguments) fatal_error(msg_arg_table_overflow);
    command_line.arg_table.push_back(word);
    command_line.arg_stored.push_back(0);
}

// On a host whose absolute paths begin with '/', a word that begins with
// '/' and holds a further '/' is a path wherever it stands (/tmp/dest/,
// /usr/src/x.c), and it does not choose the switch character: the switch
// groups /y, /? and the word // keep their meaning.
static bool is_absolute_path_word(const char* word) {
    if (word[0] != '/' || std::strcmp(word, "//") == 0) return false;
    return std::strchr(word + 1, '/') != nullptr && host_paths_begin_with_slash();
}

bool is_switch_argument(const char* word) {
    // After -- even a word such as -x is a file name.
    if (command_line.end_of_switches) return false;
    if (is_absolute_path_word(word)) return false;
    // Once '-' has been chosen, /y is an ordinary name, and the other way round.
    if (command_line.switch_char) return word[0] == command_line.switch_char;
    if (word[0] == '-' || word[0] == '/') {
        command_line.switch_char = word[0];
        return true;
    }
    return false;
}

// A lone + or - is a state, not a value: -w- clears write_to, whereas -w-x has the value "-x" and
// makes that the write name.
bool has_value(const char* rest) {
    return !(rest[0] == 0 || std::strcmp(rest, "+") == 0 || std::strcmp(rest, "-") == 0);
}

// Walks the group letter by letter, each with an optional +, - or digit; a bare letter toggles its
// field. So -x+i1 sets cmd_x to 1 and progress_mode to 2.
void parse_switch_group(const char* word) {
    if (std::strlen(word) == 2 && word[0] == word[1]) {
        command_line.end_of_switches = true;
        return;
    }
    const char* p = word + 1;
    while (*p) {
        char c = ascii_upper(*p);
        // The test for 0 keeps strchr from matching the end of switch_letters as if it were a
        // switch.
        const char* found = c ? std::strchr(switch_letters, c) : nullptr;
        if (!found) fatal_error(msg_invalid_switch, shown_name(word).c_str());
        size_t index = static_cast<size_t>(found - switch_letters);
        const char* rest = p + 1;
        // Tried before the + - and digit forms, so -d3 is a reserve of 3 and not a level. The
        // value uses up the word: in -gx the x belongs to the password.
        if (is_value_letter(c) && has_value(rest)) {
            take_value(c, rest, word);
            break;
        }
        int unused = 0;
        // Z and # have no flag of their own; without a value their change goes to a throwaway
        // variable.
        int* field = field_of(c);
        if (!field) field = &unused;
        if (*rest == '+') {
            *field = 1;
            ++rest;
        } else if (*rest == '-') {
            *field = 0;
            ++rest;
        } else if (*rest >= '0' && *rest <= '3') {
            if (!limits_lifted() && *rest > switch_limits[index]) fatal_error(msg_invalid_switch, shown_name(word).c_str());
            *field = *rest - '0' + 1;
            ++rest;
        } else {
            *field = *field ? 0 : 1;
        }
        p = rest;
    }
    // Also reached after a value letter's break, but not after --, which returns earlier.
    settings.no_effect = 0;
}

// Works like parse_switch_group but without digits: "ac-" toggles yes_append and clears
// yes_create_dir. Settings carry over from one -z to the next, so a repeated bare letter undoes
// the first.
void parse_yes_letters(const char* letters) {
    for (const char* p = letters; *p;) {
        char c = ascii_upper(*p);
        if (!c || !std::strchr(yes_letter_set, c)) fatal_error(msg_invalid_switch, shown_name(letters).c_str());
        int* field = yes_field_of(c);
        ++p;
        if (*p == '+') {
            *field = 1;
            ++p;
        } else if (*p == '-') {
            *field = 0;
            ++p;
        } else {
            *field = *field ? 0 : 1;
        }
    }
}

// Must run after the last word has been classified: it checks combinations, fills in defaults and
// then builds the name list.
void finish_settings() {
    Settings& s = settings;
    // The module's own path, the target directory and the -w name are paths
    // of this host, whose file names are case-sensitive: they stay as given.
    if (s.write_to && s.write_name.empty()) fatal_error(msg_missing_filename, "-jw");
    // A bare -g only toggles garble and leaves the password empty, which ends here.
    if (s.garble && s.password.empty()) fatal_error(msg_password_missing);
    if (command_line.arg_table.empty()) {
        command_line.arg_table.push_back("*.*");
        command_line.arg_stored.push_back(0);
    }
    if (s.recover) s.keep_partial = 1;
    if (s.volume_label && s.label_drive == 0 && s.target_dir.size() >= 2 && s.target_dir[1] == ':')
        s.label_drive = ascii_upper(s.target_dir[0]);

    // When several commands are given the first in this chain wins, whatever their order on the
    // line: -t -l lists. With both l and v, verbose_list stays 0.
    if (s.cmd_e) {
        s.command = 'X';
        s.strip_paths = 1;
    } else if (s.cmd_x) {
        s.command = 'X';
    } else if (s.cmd_l) {
        s.command = 'L';
    } else if (s.cmd_t) {
        s.command = 'T';
    } else if (s.cmd_v) {
        s.command = 'L';
        s.verbose_list = 1;
    } else {
        s.command = 'X';
    }
    poll_break();
    // Comes last because the names are taken from command_line, where the *.* default must already
    // stand.
    build_name_list();
}

void print_banner() {
    if (run_control.banner_shown) return;
    // Set before printing, so a fatal error raised while the banner is being written does not
    // start it again.
    run_control.banner_shown = true;
    const std::string& path = volume.volume_name;
    // Cuts at either separator: C:\tools\a.exe is shown as a.exe, and a name without one is shown
    // whole.
    size_t cut = path.find_last_of("\\/");
    std::string own = shown_name(cut == std::string::npos ? path : path.substr(cut + 1));
    std::string text = format_text("DOZADAV %s - OBZ Archive Self-Extractor. %s -? for help.\n", "2.50", own.c_str());
    text += "Portable edition for today's hosts. Oct 31 1995\n\n";
    msg_printf("%s", text.c_str());
}

void print_help() {
    static const char usage[] = "Usage: DOZADAV [-command] [-switch(s)] [directory\\] [file(s)]\n";
    static const char help[] =
        "Commands:\n"
        "e: Extract files            v: Verbosely list contents\n"
        "l: List contents            x: eXtract files with paths (default)\n"
        "t: Test contents\n"
        "Switches:\n"
        "a: show ANSI comments       u: Update files\n"
        "b: prompt for directory     w: Write to filename\n"
        "c: skip time stamp Check    y: assume Yes on all queries\n"
        "d: check Disk space         z: assume yes for queries\n"
        "f: Freshen existing files      a - append file\n"
        "g: unGarble with password      c - create directory\n"
        "h: display this screen         k - disk space check\n"
        "i: no progress Indicator       m - ok to extract\n"
        "j: overwrite readonly          n - new filename prompt\n"
        "k: skip preset options         o - overwrite file\n"
        "n: only New files              r - erase type-ahead\n"
        "p: match with Pathname         v - proceed to next volume\n"
        "r: set Recover mode         #: start install at disk N\n"
        "s: disable file Share mode  $: extract volume label\n"
        "File names may hold * and ?; !LIST reads the names from the file LIST.\n"
        "A switch letter toggles; + sets it, - clears it; -- ends the switches.\n"
        "The first name, if it ends in \\, / or :, is the target directory.\n"
        "An archive may name a startup program, run after a complete x or e; -k\n"
        "(or naming files to extract) skips it, as it skips the preset options.\n";
    // Passed as arguments, so a percent sign added to these texts would print as it stands.
    msg_printf("%s%s", usage, help);
}
