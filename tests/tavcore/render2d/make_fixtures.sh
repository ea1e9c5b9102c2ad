#!/bin/sh
# Pictures for the image tests, made by ImageMagick, exiftool and img2webp into the folder given.
set -e
out="$1"
convert -size 120x60 gradient:red-blue -fill white -draw "rectangle 4,4 40,24" -fill yellow \
  -draw "circle 90,40 100,40" -quality 95 "$out/base.jpg"
# Each orientation in a JPEG, and the same EXIF data in a PNG's eXIf chunk.
convert "$out/base.jpg" "PNG24:$out/base.png"
for o in 1 2 3 4 5 6 7 8; do
  cp "$out/base.jpg" "$out/orient$o.jpg"
  cp "$out/base.png" "$out/orient$o.png"
  exiftool -q -n -Orientation=$o -overwrite_original "$out/orient$o.jpg" "$out/orient$o.png"
done
convert -size 64x48 gradient:green-magenta -fill white -draw "rectangle 8,8 30,20" "$out/picture.heic"
convert -size 40x30 plasma:fractal -seed 7 "$out/picture.png"
convert "$out/picture.png" -define webp:lossless=true "$out/picture.webp"
convert "$out/picture.png" "$out/picture.gif"
convert "$out/picture.png" "$out/picture.bmp"
# An animation (img2webp): the picture, a half-transparent blue that replaces it, an opaque green.
convert -size 40x30 xc:"rgba(0,0,255,0.5)" "$out/frame2.png"
convert -size 40x30 xc:lime "$out/frame3.png"
img2webp -loop 0 -lossless -d 80 "$out/picture.png" -d 120 "$out/frame2.png" "$out/frame3.png" -o "$out/animated.webp" >/dev/null
