#version 330 core
// The single-channel glyph atlas on unit 0 as coverage of the vertex colour.
uniform sampler2DRect inputTex;
in vec4 tint;
in vec2 uv;
out vec4 colour;
void main() {
  colour = tint * texture(inputTex, uv).r;
}
