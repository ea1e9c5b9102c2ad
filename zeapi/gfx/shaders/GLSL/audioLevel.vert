#version 330 core
// Position and one texture coordinate, 0 to 1 over the picture (vertex type 4).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
out vec2 uv;
void main() {
  uv = texCoord;
  gl_Position = vec4(position, 1.0);
}
