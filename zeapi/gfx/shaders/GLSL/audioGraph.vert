#version 330 core
// The waveform's rectangles (vertex type 7): x and y place a corner; z and w are the rectangle's
// texture row and the vertex at its column 0, the same at every corner.
layout(location = 0) in vec4 position;
flat out vec2 rowAndOffset;
void main() {
  rowAndOffset = position.zw;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
