#version 330 core
// The texture on unit 0 seen through the mask on unit 1 (the mask's alpha).
uniform sampler2DRect inputTex;
uniform sampler2DRect inputTex1;
in vec2 uv;
in vec2 maskUv;
out vec4 colour;
void main() {
  colour = texture(inputTex, uv) * texture(inputTex1, maskUv).a;
}
