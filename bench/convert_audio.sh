#!/bin/sh
# Time of mmfconv for a 3-minute recording, natively, in an optimised build
# without sanitizers (build/bench): an MP3 (44100 Hz stereo, 192 kbit/s) and
# the same sound as a 16-bit WAV, at the phone's 64 KB budget and at 1 MB
# (which keeps more and so resamples and encodes more). Best of three runs.
# Goal: under 1 s of processor time for the MP3 at 64 KB.
# Needs ffmpeg (scripts/setup.sh installs it) to make the recording.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF >/dev/null
cmake --build "$root/build/bench" --target mmfconv >/dev/null
work="$root/build/bench/audio"
mkdir -p "$work"
if [ ! -s "$work/song.mp3" ]; then
    # Chords over a bass line, with tremolo and a little noise: 180 s.
    ffmpeg -v error -nostdin -y \
        -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*2*t))+0.15*sin(2*PI*277.2*t)+0.1*sin(2*PI*329.6*t)|0.25*sin(2*PI*110*t+sin(2*PI*0.5*t))+0.1*sin(2*PI*440*t):s=44100:d=180" \
        -f lavfi -i "anoisesrc=c=pink:a=0.03:r=44100:d=180" \
        -filter_complex "[0][1]amix=inputs=2:normalize=0" -ac 2 \
        -c:a libmp3lame -b:a 192k "$work/song.mp3"
    ffmpeg -v error -nostdin -y -i "$work/song.mp3" -c:a pcm_s16le "$work/song.wav"
fi
mmfconv="$root/build/bench/bin/mmfconv"
# Wall time and processor time (user + system): on a shared machine the
# second says more about the converter.
for input in song.mp3 song.wav; do
    for budget in 65536 1048576; do
        best=""
        for run in 1 2 3; do
            /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
                "$mmfconv" "$work/$input" "$work/out.mmf" --budget "$budget" >"$work/out.txt"
            best=$(awk -v best="${best:-999 999}" '{ split(best, b, " "); cpu = $2 + $3;
                print ($1 < b[1] ? $1 : b[1]), (cpu < b[2] ? cpu : b[2]) }' "$work/time.txt")
        done
        kept=$(head -1 "$work/out.txt")
        printf '%-9s budget %8s bytes: wall %6.2f s, processor %6.2f s  (%s)\n' "$input" "$budget" \
            ${best% *} ${best#* } "$kept"
    done
done
