#!/usr/bin/env bash
# Scans damaged clips several times each and reports every clip whose markers are not the same
# on every run: a scan must give the same markers whatever the timing of its threads.
#
#     bench/damaged-determinism.sh [CLI]
#
# CLI is the tallvex-cli to test (build/determinism/src/cli/tallvex-cli by default). The script
# makes a few clean clips with hard cuts (H.264 with B-frames at several GOP lengths, HEVC when
# ffmpeg has libx265, MJPEG in QuickTime, H.264 in Matroska and MPEG-TS, MPEG-4 with B-frames in
# AVI, MPEG-2 with B-frames in MXF), derives damaged variants from each
# with seeded byte edits (noise runs inside pictures and across them, zeroed KB blocks, inverted
# bytes, copied and swapped chunks, truncations), scans every file RUNS times as it is and
# PINNED_RUNS times on one processor (taskset -c 0), and compares the JSON outputs and exit codes
# of each group.
#
# Environment: RUNS (5), PINNED_RUNS (3), JOBS (files scanned at once; half the processors),
# VARIANTS (damaged files per clip, 30), KEEP=1 keeps the scratch directory, SCAN_TIMEOUT
# (seconds per scan, 120). Exits 1 when a file differs between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

cli=${1:-build/determinism/src/cli/tallvex-cli}
runs=${RUNS:-5}
pinned_runs=${PINNED_RUNS:-3}
variants=${VARIANTS:-30}
scan_timeout=${SCAN_TIMEOUT:-120}
processors=$(nproc)
jobs=${JOBS:-$(((processors + 1) / 2))}

if [ ! -x "$cli" ]; then
    echo "no tallvex-cli at $cli: build it first" >&2
    exit 2
fi
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
command -v ffmpeg >/dev/null || {
    echo "ffmpeg is needed" >&2
    exit 2
}

scratch=$(mktemp -d -t damaged-determinism.XXXXXX)
if [ "${KEEP:-0}" = 1 ]; then
    echo "scratch directory: $scratch"
else
    trap 'rm -rf "$scratch"' EXIT
fi
clean=$scratch/clean
damaged=$scratch/damaged
results=$scratch/results
cuts=$scratch/cuts
mkdir -p "$clean" "$damaged" "$results" "$cuts"

# --- Clean clips -------------------------------------------------------------------------------

size=320x180
rate=25

# Shots of clearly different pictures, each moving, joined by hard cuts; $1 picks the lengths so
# that the cuts fall at different places within the GOPs of each clip.
shots_graph() {
    local lengths=($1)
    local s=$size r=$rate
    local sources=(
        "testsrc2=s=$s:r=$r"
        "mandelbrot=s=$s:r=$r"
        "smptebars=s=$s:r=$r,scroll=h=0.005"
        "color=c=0x2050c0:s=$s:r=$r,noise=alls=30:allf=t"
        "cellauto=s=$s:r=$r:rule=110:seed=3"
        "color=c=0xd0a020:s=$s:r=$r,drawgrid=w=40:h=40:t=4:c=black,scroll=v=0.01"
        "life=s=$s:r=$r:seed=5:mold=10,trim=start_frame=30,setpts=PTS-STARTPTS"
    )
    local graph="" inputs="" i=0
    for length in "${lengths[@]}"; do
        graph+="${sources[i % ${#sources[@]}]},trim=duration=$length,setpts=PTS-STARTPTS,"
        graph+="format=yuv420p[s$i];"
        inputs+="[s$i]"
        i=$((i + 1))
    done
    echo "${graph}${inputs}concat=n=$i:v=1:a=0[v]"
}

# Writes the clip and, in $cuts/NAME, the first frame of every shot after the first.
make_clip() { # NAME LENGTHS ENCODER-ARGS...
    local name=$1 lengths=$2
    shift 2
    ffmpeg -nostdin -hide_banner -loglevel error -y -filter_complex "$(shots_graph "$lengths")" \
        -map '[v]' "$@" "$clean/$name"
    awk -v rate=$rate '{ for (i = 1; i < NF; i++) { t += $i; print int(t * rate + 0.5) } }' \
        <<<"$lengths" >"$cuts/$name"
}

x264_fixed=(-c:v libx264 -preset veryfast -pix_fmt yuv420p)
make_clip h264-gop12.mp4 "1.6 0.8 2.2 1.4 0.6 2.4 1.0" "${x264_fixed[@]}" -g 12 -bf 3 \
    -sc_threshold 0 -movflags +faststart
# Key frames only at the cuts (and a few inside shots): the key-frame scan.
make_clip h264-scenecut.mp4 "1.2 0.7 1.0 1.5 0.6 0.9 1.3 0.8 1.1 0.9" "${x264_fixed[@]}" \
    -g 250 -keyint_min 5 -bf 3 -movflags +faststart
make_clip h264-gop48.mp4 "2.0 0.9 1.8 2.6 1.2 1.6" "${x264_fixed[@]}" -g 48 -bf 3 \
    -sc_threshold 0 -movflags +faststart
make_clip h264-gop24-opengop.mp4 "1.4 2.8 0.7 2.0 1.6 1.2" "${x264_fixed[@]}" -g 24 -bf 2 \
    -x264-params open-gop=1:scenecut=0 -movflags +faststart
make_clip h264-gop36-moovlast.mov "2.2 1.2 0.8 2.6 1.8 1.0" "${x264_fixed[@]}" -g 36 -bf 3 \
    -sc_threshold 0
make_clip h264-gop30.mkv "1.8 2.4 0.9 1.4 2.2 1.1" "${x264_fixed[@]}" -g 30 -bf 2 \
    -sc_threshold 0
make_clip mjpeg.mov "1.4 1.8 0.8 2.0 1.6 1.2" -c:v mjpeg -q:v 6 -pix_fmt yuvj420p \
    -movflags +faststart
# Containers read by a pass over their packets: a transport stream, an AVI whose packets carry no
# presentation times (its B-frames come out of the decoder in an order of their own), an MXF.
make_clip h264-gop24.ts "1.6 2.2 0.9 1.5 2.0 1.0" "${x264_fixed[@]}" -g 24 -bf 2 \
    -sc_threshold 0
make_clip mpeg4-bframes.avi "2.4 1.0 1.7 0.8 2.1 1.4" -c:v mpeg4 -q:v 5 -g 12 -bf 2
make_clip mpeg2-gop12.mxf "1.2 2.6 1.4 0.9 1.9 1.3" -c:v mpeg2video -q:v 5 -g 12 -bf 2
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if [[ $encoders == *libx265* ]]; then
    make_clip hevc-gop24.mp4 "1.8 2.2 0.8 1.2 2.6 1.3" -c:v libx265 -preset ultrafast \
        -pix_fmt yuv420p -tag:v hvc1 -movflags +faststart \
        -x265-params "keyint=24:min-keyint=24:scenecut=0:bframes=4:log-level=error"
fi

# --- Damage ------------------------------------------------------------------------------------

# Seeded noise to overwrite with: white noise as unsigned bytes.
pool=$scratch/noise.bin
pool_size=65536
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "anoisesrc=sample_rate=$pool_size:amplitude=1:color=white:seed=7:duration=1" \
    -ac 1 -f u8 "$pool"

# A 64-bit LCG: the same numbers on every machine. next_random N sets $random to 0..N-1.
rng=1
seed_random() { rng=$(($1 * 2654435761 + 12345)); }
next_random() {
    rng=$((rng * 6364136223846793005 + 1442695040888963407))
    random=$((((rng >> 33) & 0x7fffffff) % $1))
}

file_size() { stat -c %s "$1"; }

# Prints "FIRST END": the bytes that hold the pictures (an ISO file's 'mdat' payload, the rest of
# other files after their first 4 KB); damage stays inside, so that the file still opens.
media_range() {
    local file=$1 size offset=0 box type
    size=$(file_size "$file")
    case $file in
    *.mp4 | *.mov)
        while [ $((offset + 8)) -le "$size" ]; do
            box=$(od -An -tu1 -N4 -j "$offset" "$file" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
            type=$(dd if="$file" bs=1 skip=$((offset + 4)) count=4 status=none)
            if [ "$type" = mdat ]; then
                local end=$((offset + box))
                [ "$box" -eq 0 ] && end=$size
                echo "$((offset + 16)) $end"
                return
            fi
            [ "$box" -lt 8 ] && break
            offset=$((offset + box))
        done
        echo "4096 $size"
        ;;
    *) echo "4096 $((size - 512))" ;;
    esac
}

overwrite_from() { # SOURCE SKIP TARGET SEEK COUNT
    dd if="$1" of="$3" iflag=skip_bytes,count_bytes oflag=seek_bytes conv=notrunc bs=65536 \
        skip="$2" seek="$4" count="$5" status=none
}

damage() { # KIND SEED SOURCE TARGET
    local kind=$1 seed=$2 source=$3 target=$4 first end span n count at from times
    cp "$source" "$target"
    read -r first end < <(media_range "$source")
    span=$((end - first))
    seed_random "$seed"
    case $kind in
    noise) # 1 to 4 runs of 16 to 2 KB of noise
        next_random 4
        times=$random
        for ((n = 0; n <= times; n++)); do
            next_random 2032
            count=$((random + 16))
            next_random $((span - count))
            at=$((first + random))
            next_random $((pool_size - count))
            overwrite_from "$pool" "$random" "$target" "$at" "$count"
        done
        ;;
    zero) # 1 to 3 whole KB blocks, 1 to 8 KB each
        next_random 3
        times=$random
        for ((n = 0; n <= times; n++)); do
            next_random 8
            count=$((random + 1))
            next_random $((end / 1024 - first / 1024 - count - 1))
            dd if=/dev/zero of="$target" bs=1024 seek=$((first / 1024 + 1 + random)) \
                count="$count" conv=notrunc status=none
        done
        ;;
    flip) # 1 to 8 single bytes inverted
        next_random 8
        times=$random
        for ((n = 0; n <= times; n++)); do
            next_random "$span"
            at=$((first + random))
            local byte
            byte=$(od -An -tu1 -N1 -j "$at" "$target" | tr -d ' ')
            printf "\\x$(printf %02x $((255 - byte)))" |
                dd of="$target" bs=1 seek="$at" conv=notrunc status=none
        done
        ;;
    copy) # a chunk of 1 to 16 KB copied over another place
        next_random 16384
        count=$((random + 1024))
        next_random $((span - count))
        from=$((first + random))
        next_random $((span - count))
        overwrite_from "$source" "$from" "$target" $((first + random)) "$count"
        ;;
    swap) # two chunks of 1 to 8 KB exchanged
        next_random 8192
        count=$((random + 1024))
        next_random $((span / 2 - count))
        from=$((first + random))
        next_random $((span / 2 - count))
        at=$((first + span / 2 + random))
        overwrite_from "$source" "$from" "$target" "$at" "$count"
        overwrite_from "$source" "$at" "$target" "$from" "$count"
        ;;
    slice | cut) # 1 to 3 runs of noise inside pictures (any, or within 2 frames of a cut),
        # clear of their first bytes (NAL lengths)
        local packets=() near=() line
        # ffprobe prints the fields in its own order: pts_time, size, pos.
        mapfile -t packets < <(ffprobe -v error -select_streams v:0 \
            -show_entries packet=pts_time,size,pos -of csv=p=0 "$source" | grep -v N/A)
        mapfile -t near <"$cuts/$(basename "$source")"
        next_random 3
        times=$random
        for ((n = 0; n <= times; n++)); do
            if [ "$kind" = cut ]; then
                next_random ${#near[@]}
                local frame=${near[random]}
                next_random 5
                frame=$((frame + random - 2))
                line=$(printf '%s\n' "${packets[@]}" | awk -F, -v t="$frame" -v r=$rate \
                    '{ d = $1 - t / r; if (d < 0) d = -d; if (d < 0.5 / r) { print; exit } }')
                [ -n "$line" ] || continue
            else
                next_random ${#packets[@]}
                line=${packets[random]}
            fi
            local pts bytes pos
            IFS=, read -r pts bytes pos <<<"$line"
            [ "${bytes:-0}" -gt 64 ] || continue
            next_random $((bytes / 4 < 512 ? bytes / 4 : 512))
            count=$((random + 1))
            next_random $((bytes - 16 - count))
            at=$((pos + 16 + random))
            next_random $((pool_size - count))
            overwrite_from "$pool" "$random" "$target" "$at" "$count"
        done
        ;;
    truncate) # cut at 30 to 95 % of the file
        next_random 66
        truncate -s $(($(file_size "$source") * (random + 30) / 100)) "$target"
        ;;
    esac
}

kinds=(cut slice noise cut flip zero cut slice copy cut flip swap cut slice truncate)
for source in "$clean"/*; do
    name=$(basename "$source")
    for ((v = 0; v < variants; v++)); do
        kind=${kinds[v % ${#kinds[@]}]}
        damage "$kind" $((v * 7919 + ${#name} * 104729)) "$source" \
            "$damaged/${name%.*}-$(printf %02d "$v")-$kind.${name##*.}"
    done
done
total=$(find "$damaged" -type f | wc -l)
echo "clips: $(find "$clean" -type f | wc -l), damaged files: $total"

# --- Scans -------------------------------------------------------------------------------------

# Scans one file in both groups and prints "FILE DISTINCT PINNED-DISTINCT" (distinct outputs).
scan_file() {
    local file=$1 base group n count
    base=$results/$(basename "$file")
    for group in free pinned; do
        count=$runs
        local prefix=()
        if [ "$group" = pinned ]; then
            count=$pinned_runs
            prefix=(taskset -c 0)
        fi
        for ((n = 0; n < count; n++)); do
            local rc=0
            "${prefix[@]}" timeout "$scan_timeout" "$cli" scan "$file" --json \
                >"$base.$group.$n.out" 2>"$base.$group.$n.err" || rc=$?
            echo "exit $rc" >>"$base.$group.$n.out"
        done
    done
    printf '%s %s %s\n' "$file" "$(distinct_outputs "$base".free.*.out)" \
        "$(distinct_outputs "$base".pinned.*.out)"
}
distinct_outputs() {
    local f
    for f in "$@"; do md5sum <"$f"; done | sort -u | wc -l
}
export -f scan_file distinct_outputs
export results runs pinned_runs scan_timeout cli

started=$(date +%s)
find "$clean" "$damaged" -type f | sort |
    xargs -P "$jobs" -I{} bash -c 'scan_file "$1"' _ {} >"$scratch/summary.txt"
echo "scanned $(wc -l <"$scratch/summary.txt") files ($runs runs, $pinned_runs on one processor)" \
    "in $(($(date +%s) - started)) s"

# The markers of one output as "2.000 4.480 ...", or the exit code when the scan failed.
marker_seconds() {
    local line
    line=$(head -n 1 "$1")
    case $line in exit*)
        echo "failed ($line)"
        return
        ;;
    esac
    grep -o '"seconds":[0-9.e+-]*' <<<"$line" | cut -d: -f2 |
        awk '{printf "%s%.3f", (NR > 1 ? " " : ""), $1}'
    echo
}

differing=0
differing_clean=0
while read -r file free pinned; do
    [ "$free" -le 1 ] && [ "$pinned" -le 1 ] && continue
    differing=$((differing + 1))
    case $file in "$clean"/*) differing_clean=$((differing_clean + 1)) ;; esac
    echo
    echo "DIFFERS: ${file#"$scratch"/} ($free distinct of $runs runs, $pinned distinct of" \
        "$pinned_runs on one processor)"
    base=$results/$(basename "$file")
    for group in free pinned; do
        for out in "$base".$group.*.out; do
            echo "    $group: $(marker_seconds "$out")"
        done | sort | uniq -c
    done
done <"$scratch/summary.txt"

echo
clean_total=$(find "$clean" -type f | wc -l)
echo "differing: $((differing - differing_clean)) of $total damaged files," \
    "$differing_clean of $clean_total clean clips"
[ "$differing" -eq 0 ]
