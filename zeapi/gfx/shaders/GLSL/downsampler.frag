#version 330 core
// Halves the picture on unit 0: each target pixel is the mean of the 2 x 2 source pixels under it
// (uv is the pixel's centre in source texels, between those four).
uniform sampler2DRect inputTex;
uniform float gain;
in vec2 uv;
out vec4 colour;
void main() {
  colour = gain * 0.25 *
           (texture(inputTex, uv + vec2(-0.5, -0.5)) + texture(inputTex, uv + vec2(0.5, -0.5)) +
            texture(inputTex, uv + vec2(-0.5, 0.5)) + texture(inputTex, uv + vec2(0.5, 0.5)));
}
