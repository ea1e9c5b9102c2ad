#version 330 core
// Halves a picture: the average of the four source pixels under each target pixel.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
void main() {
  vec2 base = floor(gl_FragCoord.xy) * 2.0 + 0.5;
  colour = 0.25 * (texture(inputTex, base) + texture(inputTex, base + vec2(1.0, 0.0)) +
                   texture(inputTex, base + vec2(0.0, 1.0)) + texture(inputTex, base + vec2(1.0, 1.0)));
}
