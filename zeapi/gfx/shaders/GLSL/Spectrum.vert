#version 330 core
// A quad over the whole target (vertex type 7); uv runs 0 to 1 from the bottom left.
layout(location = 0) in vec4 position;
out vec2 uv;
void main() {
  uv = position.xy * 0.5 + 0.5;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
