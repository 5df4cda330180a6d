#!/bin/bash
# Plants faults a developer could plausibly make, one at a time, and checks
# that the test cases named for each one notice it. A developer tool, not
# part of ctest:
#
#   tests/mutations/plant_faults.sh [-j JOBS] [-w WORKDIR] [NAME...]
#
# The checkout as it stands (tracked files, uncommitted changes included) is
# copied to WORKDIR (default: a fresh directory under ${TMPDIR:-/tmp}) and
# built there once, so the checkout itself is never touched. The named cases
# must pass on the copy first. Then, for each fault (or only those NAMEs):
# the change is made in the copy (each must match its source text exactly
# once, else the fault no longer applies and is reported so), the module,
# obzpack and the test program are rebuilt, the cases run, and the file is
# put back. A fault is "caught" when its cases fail. The exit status is 0
# only when every fault applied, built and was caught; the copy is then
# removed, unless it was given with -w (a later run reuses its build).
set -u

jobs=4
work=""
while getopts "j:w:" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    w) work=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] [-w WORKDIR] [NAME...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

root=$(cd "$(dirname "$0")/../.." && pwd)
keep_work=1
[ -n "$work" ] || { work=$(mktemp -d "${TMPDIR:-/tmp}/dozadav-faults-XXXXXX"); keep_work=0; }
src=$work/src
build=$work/build
log=$work/log
mkdir -p "$src" "$build" "$log"

# ---------------------------------------------------------------------------
# The faults: NAME, FILE, the source text, what it becomes, the cases (a
# gtest filter) that must notice.
names=() files=() olds=() news=() cases=()
fault() { names+=("$1"); files+=("$2"); olds+=("$3"); news+=("$4"); cases+=("$5"); }

fault append-preset-answers-overwrite src/entries/overwrite.cpp \
    'if (header.is_continuation && settings.yes_append) return OverwriteVerdict::proceed;' \
    'if (settings.yes_append) return OverwriteVerdict::proceed;' \
    'Rows/OverwriteTable.DecidesAsTheRowSays/AppendLetterStillAsksToOverwrite'
fault existing-size-not-capped src/entries/file_services.cpp \
    'status->size = info.size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.size);' \
    'status->size = static_cast<uint32_t>(info.size);' \
    'Rows/OverwriteTable.DecidesAsTheRowSays/FileOverFourGigabytesAsked'
fault file-without-write-bits-left src/host/posix/output_tree.cpp \
    'if (writes && kind == HandleKind::regular && !has_write_bits(mode)) {
        close(fd);
        if (exclusive) unlinkat(dir, leaf.c_str(), 0);' \
    'if (writes && kind == HandleKind::regular && !has_write_bits(mode)) {
        close(fd);' \
    'SafeOutput.FileMadeWithoutWriteBitsIsRemovedAndCounted'
fault directories-shallowest-first src/entries/posix_metadata.cpp \
    'return depth[a] > depth[b];' \
    'return depth[a] < depth[b];' \
    'PosixMetadata.ObzpackTreeComesBackWithModesAndTimes'
fault link-time-fields-swapped src/entries/posix_metadata.cpp \
    'header.posix.mtime_seconds,
                                    header.posix.mtime_nanoseconds) == 0)' \
    'header.posix.mtime_nanoseconds,
                                    header.posix.mtime_seconds) == 0)' \
    'PosixMetadata.LinksComeBackAsLinksWhenTheyStayInside'
fault streams-open-at-exit src/module/run_module.cpp \
    '    stream_close_all();
    volume.carried_output = nullptr;' \
    '    volume.carried_output = nullptr;' \
    'ObzpackSet.NoWhileAFileIsCarriedKeepsThePartWithItsModeAndTime'
fault break-restarts-calls src/host/posix/process.cpp \
    'sa.sa_flags = 0;' \
    'sa.sa_flags = SA_RESTART;' \
    'BreakOnAFifo.EndsTheRunWhetherTheWriteIsBlockedOrNot'
fault one-digit-is-a-volume src/entries/volume_files.cpp \
    'return is_digit(name[stem]) && is_digit(name[stem + 1]);' \
    'return is_digit(name[stem]) || is_digit(name[stem + 1]);' \
    'Cases/PlantedVolume.IsRefusedAndCounted/OneDigitIsNoVolumeName:Cases/PlantedVolume.IsRefusedAndCounted/OtherDigitIsNoVolumeName'
fault volume-names-case-exact src/entries/volume_files.cpp \
    'if (ascii_upper(name[i]) != ascii_upper(volume_name[i])) return false;' \
    'if (name[i] != volume_name[i]) return false;' \
    'Cases/PlantedVolume.IsRefusedAndCounted/VolumeNameInOtherCase'
fault overrun-limit-doubled src/decode/huffman.cpp \
    'constexpr int64_t overrun_limit = 8;' \
    'constexpr int64_t overrun_limit = 16;' \
    'CutShort.ByTenToSixteenBytesIsBadData'
fault progress-step-inclusive src/decode/output_sink.cpp \
    'if (static_cast<int64_t>(done) < static_cast<int64_t>(ctx.progress_last) + progress_step) return;' \
    'if (static_cast<int64_t>(done) <= static_cast<int64_t>(ctx.progress_last) + progress_step) return;' \
    'TestCommand.ProgressAtEveryFullWindowOfAMethodOneEntry'
fault retries-counted-across-failures src/frame/critical.cpp \
    'if (retried.retry_rounds > 0 && retried.retried_failure == message) {' \
    'if (retried.retry_rounds > 0) {' \
    'FaultSeam.YesPipedIntoAFailingDeviceEnds'
fault clamp-keeps-nanoseconds src/pack/packer.cpp \
    'set_entry_time(e, o_.archive_time, 0);' \
    'set_entry_time(e, o_.archive_time, e.mtime_nanoseconds);' \
    'PackerPipeline.FixedTimeGivesTheSameArchiveWhateverTheFileTimes'
fault epoch-form-unchecked tools/obzpack.cpp \
    "if (options.archive_time < 0 || epoch[0] == '@' || std::strchr(epoch, '-'))" \
    'if (options.archive_time < 0)' \
    'Obzpack.HelpVersionAndBadUse'
fault directory-children-unsorted src/pack/input_tree.cpp \
    '        std::sort(children.begin(), children.end());
' \
    '' \
    'Obzpack.DirectoryIsPackedInNameOrder'
fault segment-priming-short src/pack/encoder.h \
    'constexpr size_t segment_priming = 26624;' \
    'constexpr size_t segment_priming = 26623;' \
    'EncodedStreams.TheDictionaryIsTheWindowBeforeTheSegment'
fault clean-up-opens-a-fifo src/entries/file_services.cpp \
    '    if (stored ? host_below_kind(base, below) == HostKind::other
               : host_file_info(path, &info) == 0 && info.is_special)
        return -1;
' \
    '' \
    'BreakOnAFifo.EndsTheRunWhetherTheWriteIsBlockedOrNot'

# ---------------------------------------------------------------------------

# Replaces OLD by NEW in FILE, which must hold OLD exactly once.
replace_once() {
    OLD=$2 NEW=$3 perl -0777 -i -pe '
        my $n = () = /\Q$ENV{OLD}\E/g;
        if ($n != 1) { print STDERR "found $n times\n"; exit 1 }
        s/\Q$ENV{OLD}\E/$ENV{NEW}/;' "$1"
}

# The test programs; a case may be in either (a filter that names none of a
# program's cases passes there).
programs=(dozadav_unit_tests dozadav_scenario_tests)

build() {
    cmake --build "$build" --parallel "$jobs" --target dozadav dozadav_faulty obzpack "${programs[@]}" >"$1" 2>&1
}

# The cases, at most 300 s in each program (a run that hangs counts as
# failing).
run_cases() {
    local program status=0
    : >"$2"
    for program in "${programs[@]}"; do
        (cd "$build" && timeout 300 "./$program" --gtest_filter="$1") >>"$2" 2>&1 || status=1
    done
    return $status
}

# The names of the cases in either program.
list_cases() {
    local program
    for program in "${programs[@]}"; do
        (cd "$build" && "./$program" --gtest_list_tests --gtest_filter="$1")
    done
}

selected=()
for i in "${!names[@]}"; do
    if [ $# -eq 0 ]; then selected+=("$i"); continue; fi
    for want in "$@"; do [ "$want" = "${names[$i]}" ] && selected+=("$i"); done
done
[ ${#selected[@]} -gt 0 ] || { echo "no such fault: $*" >&2; exit 2; }

echo "copy of $root in $work"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | (cd "$src" && tar -xf -)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$log/configure.txt" 2>&1 ||
    { echo "configure failed: $log/configure.txt"; exit 1; }
build "$log/build.txt" || { echo "the copy does not build: $log/build.txt"; exit 1; }

for i in "${selected[@]}"; do
    list_cases "${cases[$i]}" | grep -q '^  ' ||
        { echo "${names[$i]}: no test case is named ${cases[$i]}"; exit 1; }
done
all_cases=$(for i in "${selected[@]}"; do printf '%s:' "${cases[$i]}"; done)
run_cases "${all_cases%:}" "$log/baseline.txt" ||
    { echo "the named cases fail without a fault: $log/baseline.txt"; exit 1; }
echo "without a fault: every named case passes"

status=0
for i in "${selected[@]}"; do
    name=${names[$i]} file=${files[$i]}
    cp "$src/$file" "$work/unplanted"
    if ! replace_once "$src/$file" "${olds[$i]}" "${news[$i]}" 2>"$log/$name.apply.txt"; then
        result="NOT APPLIED ($file: the source text $(cat "$log/$name.apply.txt"))"
        status=1
    elif ! build "$log/$name.build.txt"; then
        result="BUILD FAILED ($log/$name.build.txt)"
        status=1
    elif run_cases "${cases[$i]}" "$log/$name.txt"; then
        result="NOT CAUGHT by ${cases[$i]}"
        status=1
    else
        result="caught by ${cases[$i]}"
    fi
    cp "$work/unplanted" "$src/$file"
    printf '%-34s %s\n' "$name" "$result"
done
if [ $keep_work = 1 ]; then
    # The copy as it was, for a later run with -w.
    build "$log/build.txt" || status=1
elif [ $status = 0 ]; then
    rm -rf "$work"
else
    echo "the logs are in $log"
fi
exit $status
