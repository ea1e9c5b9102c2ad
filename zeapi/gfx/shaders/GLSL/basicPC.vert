#version 330 core
// Position and an RGBA colour per vertex (vertex type 3).
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 vertexColour;
out vec4 tint;
void main() {
  tint = vertexColour;
  gl_Position = vec4(position, 1.0);
}
