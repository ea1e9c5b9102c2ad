#version 330 core
// The waveform: one trace per channel, each in its band of the height (channel 0 at the bottom),
// drawn over rectangles that each show one channel of one block of the capture ring. Texel (l, row)
// holds vertex l's and vertex l + 1's y as (y + 1) / 2. A column joins the vertex at its left edge
// to the next one, lighting the pixels whose centres lie within half a pixel of the span between
// them, as a one-pixel line does.
uniform sampler2DRect inputTex;
layout(std140) uniform vars {
  vec4 size;  // vertices a row draws (the width), height, unused, unused
};
flat in vec2 rowAndOffset;  // the rectangle's texture row, the vertex at its column 0
out vec4 colour;
void main() {
  int l = int(floor(gl_FragCoord.x) + rowAndOffset.y);
  if (l < 0 || l + 1 >= int(size.x)) discard;
  vec2 ends = texelFetch(inputTex, ivec2(l, int(rowAndOffset.x))).rg * size.y;
  if (gl_FragCoord.y < min(ends.x, ends.y) - 0.5 || gl_FragCoord.y >= max(ends.x, ends.y) + 0.5) discard;
  colour = vec4(0.35, 0.9, 0.45, 1.0);
}
