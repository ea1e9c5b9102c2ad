#version 330 core
// Opaque black.
out vec4 colour;
void main() {
  colour = vec4(0.0, 0.0, 0.0, 1.0);
}
