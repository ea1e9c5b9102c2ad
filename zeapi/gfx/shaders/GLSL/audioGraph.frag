#version 330 core
// The waveform: one trace per channel, each in its band of the height (channel 0 at the bottom),
// read from the capture ring's rows in a texture (texel (l, row) holds vertex l's y as (y + 1) / 2).
// Up to two blocks share the width: the columns below first.x show the first, the rest up to
// second.x the second. A column joins the vertex at its left edge to the next one, lighting the
// pixels whose centres lie within half a pixel of the span between them, as a one-pixel line does.
uniform sampler2DRect inputTex;
layout(std140) uniform vars {
  vec4 size;    // vertices a row draws (the width), height, channels, unused
  vec4 first;   // columns up to, texture row of channel 0, vertex at column 0, shown (1) or not (0)
  vec4 second;
};
out vec4 colour;
void main() {
  float column = floor(gl_FragCoord.x);
  vec4 span = column < first.x ? first : second;
  if (span.w == 0.0 || column >= span.x) discard;
  int l = int(column + span.z);
  if (l < 0 || l + 1 >= int(size.x)) discard;
  int channel = min(int(gl_FragCoord.y * size.z / size.y), int(size.z) - 1);
  int row = int(span.y) + channel;
  float y0 = texelFetch(inputTex, ivec2(l, row)).r * size.y;
  float y1 = texelFetch(inputTex, ivec2(l + 1, row)).r * size.y;
  if (gl_FragCoord.y < min(y0, y1) - 0.5 || gl_FragCoord.y >= max(y0, y1) + 0.5) discard;
  colour = vec4(0.35, 0.9, 0.45, 1.0);
}
