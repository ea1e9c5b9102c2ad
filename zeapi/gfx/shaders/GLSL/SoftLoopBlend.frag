#version 330 core
// Crossfades the picture on unit 0 into the one on unit 1 by alpha (a soft loop's seam).
uniform sampler2DRect inputTex0;
uniform sampler2DRect inputTex1;
uniform float alpha = 1.0;
in vec2 uv;
out vec4 colour;
void main() {
  colour = mix(texture(inputTex0, uv), texture(inputTex1, uv), alpha);
}
