#version 330 core
// A placed quad (vertex type 0): each corner lands at its box corner (s, t), in texels of the
// target, and samples the source at (u, v).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec2 boxCoord;
uniform vec2 targetSize;
out vec2 uv;
void main() {
  uv = texCoord;
  gl_Position = vec4(boxCoord / targetSize * 2.0 - 1.0, position.z, 1.0);
}
