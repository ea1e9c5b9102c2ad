#!/bin/sh
# Writes the media fixtures of the player tests into folder $1 (each a few seconds of small frames,
# 160x120 at 25 or 30 frames per second).
set -e
cd "$1"
f="ffmpeg -v error -y -nostdin"
src="-f lavfi -i testsrc2=size=160x120:rate=25"
$f $src -f lavfi -i sine=frequency=440:sample_rate=44100 -t 12 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 2 -c:a aac -ac 2 h264_aac.mp4
$f -f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine=frequency=300:sample_rate=48000 -t 3 -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p -c:a flac -ac 6 hevc_51.mkv
$f -f lavfi -i testsrc2=size=160x120:rate=25 -t 3 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p vp9.webm
$f -f lavfi -i testsrc2=size=160x120:rate=25 -t 3 -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 1M interlaced.mpg
$f -f lavfi -i testsrc2=size=160x120:rate=25 -t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p10le h264_10bit.mp4
$f -f lavfi -i testsrc2=size=160x120:rate=25 -t 3 -c:v qtrle -pix_fmt rgb24 qtrle.mov
$f -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=f=200 -f lavfi -i sine=f=400:sample_rate=22050 -f lavfi -i sine=f=800 -t 3 -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -c:a aac -ac:a:0 1 -ac:a:1 2 -ac:a:2 2 three_audio.mp4
$f -f lavfi -i testsrc2=size=160x120:rate=30000/1001 -t 3 -c:v libx264 -preset ultrafast -timecode "01:00:00;00" timecode.mp4
# The tag becomes a display matrix only when the stream is copied.
$f -i h264_10bit.mp4 -c copy -metadata:s:v rotate=90 rotate90.mp4
$f -f lavfi -i sine=f=440 -t 3 -c:a libmp3lame audio_only.mp3
# Ogg Opus keeps its tags on the stream (Vorbis comments), none in the container.
$f -f lavfi -i sine=f=440 -t 1 -c:a libopus -metadata title="Opus Title" -metadata artist="Opus Artist" tagged.opus
$f -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 -t 4 -filter_complex "[1:a]atrim=0:2[a]" -map 0:v -map "[a]" -c:v libx264 -preset ultrafast -g 25 -c:a aac short_audio.mp4
# Opening cases: a timecode in neither form, 25 and 50 frames per second, JPEG stills with EXIF
# orientations, a file that only begins like a PNG, and a 4x4 24-bit TGA header on 66 and 400 bytes.
$f -f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset ultrafast -metadata timecode=1h timecode_bad.mkv
$f -f lavfi -i testsrc2=size=160x120:rate=50 -t 1 -c:v libx264 -preset ultrafast fps50.mp4
for o in 3 6 8; do
  $f -f lavfi -i testsrc2=size=64x48 -frames:v 1 orientation$o.jpg
  exiftool -q -overwrite_original -Orientation#=$o orientation$o.jpg
done
{ printf '\211PNG\r\n\032\n'; head -c 200 /dev/urandom; } > broken.png
# Pictures FFmpeg's decoders do not read: an animation in a WebP (img2webp: a test picture for 100 ms,
# a half-transparent blue for 200 ms, the picture again for 300 ms) and an arithmetic-coded JPEG.
$f -f lavfi -i testsrc2=size=64x48 -frames:v 1 frame1.png
$f -f lavfi -i "color=c=blue@0.5:s=64x48,format=rgba" -frames:v 1 frame2.png
img2webp -loop 0 -lossless -d 100 frame1.png -d 200 frame2.png -d 300 frame1.png -o animated.webp > /dev/null
$f -f lavfi -i testsrc2=size=64x48 -frames:v 1 arith.ppm
cjpeg -arithmetic -quality 90 arith.ppm > arith.jpg
# An animation of a single frame: the still's VP8L chunk in an ANMF chunk (img2webp writes one frame
# as a still).
img2webp -lossless frame1.png -o still.webp > /dev/null
/usr/bin/python3 - <<'PY'
import struct
still = open("still.webp", "rb").read()
image = still[12:]  # the VP8L chunk whole
chunk = lambda tag, data: tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
u24 = lambda v: struct.pack("<I", v)[:3]
vp8x = chunk(b"VP8X", bytes([0x02, 0, 0, 0]) + u24(63) + u24(47))
anim = chunk(b"ANIM", b"\xff\xff\xff\xff" + struct.pack("<H", 0))
anmf = chunk(b"ANMF", u24(0) + u24(0) + u24(63) + u24(47) + u24(100) + b"\x00" + image)
body = b"WEBP" + vp8x + anim + anmf
open("one_frame.webp", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
tga='\000\000\002\000\000\000\000\000\000\000\000\000\004\000\004\000\030\040'
{ printf "$tga"; head -c 48 /dev/zero; } > tiny.tga
{ printf "$tga"; head -c 382 /dev/zero; } > long.tga
# Transport: 20 s at 25 fps, a key frame every second.
$f -f lavfi -i testsrc2=size=160x120:rate=25 -t 20 -c:v libx264 -preset ultrafast -g 25 transport20.mp4
# Conversion: smooth gradients in three layouts (lossless, every frame a key frame) and an H.264 copy
# turned by display matrices.
g="-f lavfi -i gradients=s=160x90:r=25:d=6:seed=7"
$f $g -c:v ffv1 -pix_fmt yuv420p grad_yuv420p.mkv
$f $g -c:v ffv1 -pix_fmt yuv422p10le grad_yuv422p10le.mkv
$f $g -c:v ffv1 -pix_fmt yuva444p grad_yuva444p.mkv
# Tagged with standard definition's matrix (BT.601).
$f $g -c:v ffv1 -pix_fmt yuv420p -colorspace smpte170m -color_range tv grad_bt601.mkv
$f $g -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p grad_h264.mp4
for r in 90 180 270; do $f -i grad_h264.mp4 -c copy -metadata:s:v rotate=$r grad_rotate$r.mp4; done
# Crossfade loops: 6 s at 20 fps (frame times exact in milliseconds, a half second falls on a
# frame), changing fast enough that frames five seconds apart differ. Waves of the time, not FFmpeg's
# gradients source, whose colours are drawn anew at each run whatever its seed: a blend test's frames
# must differ as much in every build.
waves="nullsrc=s=160x90:r=20:d=6,format=gbrp,geq=r='128+110*sin(X/11+2*T)':g='128+110*sin(Y/7-1.5*T+X/29)':b='128+110*cos((X+Y)/17+T)'"
$f -f lavfi -i "$waves" -c:v ffv1 -pix_fmt yuv444p loop20.mkv
# The same with an alpha ramp across it (a quarter to three quarters opaque).
$f -f lavfi -i "$waves" \
  -vf "format=yuva444p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='64+128*X/W'" -c:v ffv1 -pix_fmt yuva444p \
  loop20a.mkv
# The opaque one at 25 fps, whose frames a 60 Hz display doubles.
$f -f lavfi -i "$(echo "$waves" | sed 's/:r=20:/:r=25:/')" -c:v ffv1 -pix_fmt yuv444p loop25.mkv
# Media fills: a 3840x2160 picture with sharp edges (lossless, a few frames) shown much smaller.
$f -f lavfi -i testsrc2=s=3840x2160:r=25:d=0.2 -c:v ffv1 -pix_fmt yuv420p uhd.mkv
# A still with an alpha ramp (a quarter to nearly opaque) over a gradient.
$f -f lavfi -i "gradients=s=96x64:seed=3,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='64+191*X/W'" -frames:v 1 alpha.png
# Two frames, fewer than the H.264 decoder holds back before its first picture.
$f -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 2 -c:v libx264 -bf 2 two_frames.mp4
# A file whose header reads but whose pictures do not decode.
cp transport20.mp4 corrupt.mp4
/usr/bin/python3 - <<'PY'
data = bytearray(open("corrupt.mp4", "rb").read())
at = data.find(b"mdat") + 8
data[at:at + 200000] = b"\xa5" * len(data[at:at + 200000])
open("corrupt.mp4", "wb").write(data)
PY
# Fields apart: even rows black, odd rows white, coded as top-field-first interlaced MPEG-2.
$f -f lavfi -i "color=c=gray:s=160x120:r=25,format=yuv420p,geq=lum='if(mod(Y\,2)\,235\,16)':cb=128:cr=128" -t 2 -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 4M -q:v 2 fields.mpg
# 19, 20 and 21 audio streams after the picture, each a tone of its own: the player takes 20.
for n in 19 20 21; do
  maps="-map 0:v"
  for i in $(seq 1 $n); do maps="$maps -map $i:a"; done
  inputs=""
  for i in $(seq 1 $n); do inputs="$inputs -f lavfi -i sine=f=$((100 * i)):d=1"; done
  $f -f lavfi -i testsrc2=size=160x120:rate=25:d=1 $inputs $maps -c:v libx264 -preset ultrafast -c:a aac -ac 1 audio$n.mp4
done
# Fragmented MP4 as ffmpeg writes it for streaming (a fragment from each key frame, every 15 frames;
# B-frames show each key frame two frames after it is decoded), frame k a flat grey of 16 + 2k, and
# sounds that end between frames: AAC in that file, FLAC and MP3 at 44.1 kHz, ALAC at 48 kHz.
$f -f lavfi -i "color=c=black:s=160x120:r=30:d=3,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128" -f lavfi -i sine=f=440:sample_rate=48000:d=3 -c:v libx264 -preset ultrafast -g 15 -bf 2 -c:a aac -ac 1 -movflags frag_keyframe+empty_moov numbered_frag.mp4
$f -f lavfi -i testsrc2=size=160x120:rate=30:d=3 -f lavfi -i sine=f=440:sample_rate=44100:d=3 -c:v libx264 -preset ultrafast -c:a flac -ac 1 end_flac.mkv
$f -f lavfi -i testsrc2=size=160x120:rate=30:d=3 -f lavfi -i sine=f=440:sample_rate=44100:d=3 -c:v libx264 -preset ultrafast -c:a libmp3lame -ac 1 end_mp3.mkv
$f -f lavfi -i testsrc2=size=160x120:rate=30:d=3 -f lavfi -i sine=f=440:sample_rate=48000:d=3 -c:v libx264 -preset ultrafast -c:a alac -ac 1 end_alac.mov
# The same sounds without pictures, for the audio player (the MP3 with its encoder's delay and padding).
$f -f lavfi -i sine=f=440:sample_rate=44100:d=3 -c:a flac end_audio.flac
$f -f lavfi -i sine=f=440:sample_rate=44100:d=3 -c:a libmp3lame end_audio.mp3
