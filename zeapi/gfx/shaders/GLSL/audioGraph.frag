#version 330 core
// The waveform's trace colour.
layout(std140) uniform vars {
  float shift;
  float padding0;
  float padding1;
  float padding2;
};
out vec4 colour;
void main() {
  colour = vec4(0.35, 0.9, 0.45, 1.0);
}
