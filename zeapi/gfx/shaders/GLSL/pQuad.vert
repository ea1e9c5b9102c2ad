#version 330 core
// A corner-pinned quad: 2D position and projective texture coordinates (u q, v q, q) in texels.
layout(location = 0) in vec2 position;
layout(location = 1) in vec3 texCoord;
out vec3 uvq;
void main() {
  uvq = texCoord;
  gl_Position = vec4(position, 0.0, 1.0);
}
