#version 330 core
// Position, the picture's texture coordinate and the mask's (vertex type 0).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec2 maskCoord;
out vec2 uv;
out vec2 maskUv;
void main() {
  uv = texCoord;
  maskUv = maskCoord;
  gl_Position = vec4(position, 1.0);
}
