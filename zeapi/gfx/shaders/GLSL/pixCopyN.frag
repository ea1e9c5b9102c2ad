#version 330 core
// Copies the rectangle texture on unit 0; with OPACITY, scaled by an opacity.
uniform sampler2DRect inputTex;
#ifdef OPACITY
uniform float alpha = 1.0;
uniform int texCoordSet = 0;
#endif
in vec2 uv;
out vec4 colour;
void main() {
  colour = texture(inputTex, uv);
#ifdef OPACITY
  colour *= alpha;
#endif
}
