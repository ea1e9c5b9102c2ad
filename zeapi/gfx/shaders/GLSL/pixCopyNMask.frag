#version 330 core
// Copies unit 0 through the alpha of the mask on unit 1 (same pixel coordinates).
uniform sampler2DRect inputTex;
uniform sampler2DRect maskTex;
in vec2 uv;
out vec4 colour;
void main() {
  colour = texture(inputTex, uv) * texture(maskTex, uv).a;
}
