#version 330 core
// Layer fans of one shape drawn as one: the position once, then each layer's texture coordinate
// (LAYERS, 2 to 8, is defined by the program's user).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord[LAYERS];
out vec2 uv[LAYERS];
void main() {
  for (int k = 0; k < LAYERS; ++k) uv[k] = texCoord[k];
  gl_Position = vec4(position, 1.0);
}
