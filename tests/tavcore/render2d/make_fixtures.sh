#!/bin/sh
# Pictures for the image tests, made by ImageMagick and exiftool into the folder given.
set -e
out="$1"
convert -size 120x60 gradient:red-blue -fill white -draw "rectangle 4,4 40,24" -fill yellow \
  -draw "circle 90,40 100,40" -quality 95 "$out/base.jpg"
for o in 1 2 3 4 5 6 7 8; do
  cp "$out/base.jpg" "$out/orient$o.jpg"
  exiftool -q -n -Orientation=$o -overwrite_original "$out/orient$o.jpg"
done
convert -size 64x48 gradient:green-magenta -fill white -draw "rectangle 8,8 30,20" "$out/picture.heic"
convert -size 40x30 plasma:fractal -seed 7 "$out/picture.png"
convert "$out/picture.png" -define webp:lossless=true "$out/picture.webp"
convert "$out/picture.png" "$out/picture.gif"
convert "$out/picture.png" "$out/picture.bmp"
