#version 330 core
// One channel's waveform as a line strip (vertex type 7: x, y, z, w); the strip scrolls left by the
// shift so the playing time sits at the left edge.
layout(location = 0) in vec4 position;
layout(std140) uniform vars {
  float shift;
  float padding0;
  float padding1;
  float padding2;
};
void main() {
  gl_Position = vec4(position.x + shift, position.y, 0.0, 1.0);
}
