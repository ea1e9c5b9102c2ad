#version 330 core
// Copies the rectangle texture on unit 0.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
void main() {
  colour = texture(inputTex, uv);
}
