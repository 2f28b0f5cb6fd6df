#!/bin/sh
# Packs square PNG pictures into one Windows icon file, each picture an entry of its own as it
# stands (Windows Vista and later, and wine, read PNG entries):
#
#   scripts/png-to-ico.sh OUTPUT.ico PICTURE.png...
#
# The build makes the Windows program's icon this way from the packaged icon, so that the
# repository keeps one picture per size. Needs nothing but a POSIX shell and od.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 OUTPUT.ico PICTURE.png..." >&2; exit 2; }
output=$1
shift

PNG_SIGNATURE="89504e470d0a1a0a"
ICONDIR_SIZE=6
ICONDIRENTRY_SIZE=16
MAX_SIDE=256  # written as 0 in the entry

# The bytes of a number as little-endian printf escapes: le VALUE BYTES.
le() {
    value=$1 count=$2 bytes=""
    while [ "$count" -gt 0 ]; do
        bytes="$bytes\\$(printf '%03o' $((value % 256)))"
        value=$((value / 256))
        count=$((count - 1))
    done
    printf '%s' "$bytes"
}

# The big-endian 32-bit number at byte OFFSET of FILE.
be32() {
    od -An -tu1 -j "$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'
}

for picture in "$@"; do
    signature=$(od -An -tx1 -N8 "$picture" | tr -d ' \n')
    [ "$signature" = "$PNG_SIGNATURE" ] || { echo "$0: $picture is not a PNG file" >&2; exit 1; }
    width=$(be32 "$picture" 16)
    height=$(be32 "$picture" 20)
    if [ "$width" -ne "$height" ] || [ "$width" -lt 1 ] || [ "$width" -gt "$MAX_SIDE" ]; then
        echo "$0: $picture is ${width}x${height}; an icon entry is square, at most $MAX_SIDE" >&2
        exit 1
    fi
done

temporary="$output.tmp"
trap 'rm -f "$temporary"' EXIT
{
    # ICONDIR: reserved, type 1 (icon), number of entries.
    printf "$(le 0 2)$(le 1 2)$(le $# 2)"
    offset=$((ICONDIR_SIZE + ICONDIRENTRY_SIZE * $#))
    for picture in "$@"; do
        side=$(be32 "$picture" 16)
        size=$(wc -c <"$picture")
        # ICONDIRENTRY: width, height, no palette, reserved, 1 plane, 32 bits per pixel,
        # size and offset of the picture.
        printf "$(le $((side % MAX_SIDE)) 1)$(le $((side % MAX_SIDE)) 1)$(le 0 1)$(le 0 1)"
        printf "$(le 1 2)$(le 32 2)$(le "$size" 4)$(le "$offset" 4)"
        offset=$((offset + size))
    done
    cat "$@"
} >"$temporary"
mv "$temporary" "$output"
trap - EXIT
