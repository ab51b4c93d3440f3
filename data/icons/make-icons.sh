#!/bin/sh
# Makes the application icon at the usual hicolor sizes from the program's own picture: a 400 x 400 crop
# of docs/screenshot.png (a real run: the left channel's tone column in red, the right channel's in green,
# two quiet sweeps) that holds both tone columns and three sweep lines. The picture's lines are one pixel
# wide, so before scaling down each is widened by about half the scale factor (a dilation with a disk),
# which keeps it about one pixel wide at 16 x 16. Box filtering averages whole source pixels, no ringing.
# Run from the top of the checkout (needs ImageMagick): sh data/icons/make-icons.sh
set -eu
for size in 16 24 32 48 64 128 256; do
    radius=$(( (400 / size + 1) / 2 ))
    mkdir -p "data/icons/hicolor/${size}x${size}/apps"
    convert docs/screenshot.png -crop 400x400+0+40 +repage -morphology Dilate "Disk:$radius" \
        -filter Box -resize "${size}x${size}" -strip \
        "PNG24:data/icons/hicolor/${size}x${size}/apps/io.github.mdctscope.mdctscope.png"
done
