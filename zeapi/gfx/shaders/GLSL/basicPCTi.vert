#version 330 core
// Glyph quads: position, colour and a texture coordinate in the glyph atlas (vertex type 9).
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 vertexColour;
layout(location = 2) in vec2 texCoord;
out vec4 tint;
out vec2 uv;
void main() {
  tint = vertexColour;
  uv = texCoord;
  gl_Position = vec4(position, 1.0);
}
