#version 330 core
// Copies the rectangle texture on unit 0; an output's key mode may force, divide or multiply alpha.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
void main() {
  colour = texture(inputTex, uv);
#if defined(FORCE_ALPHA)
  colour.a = 1.0;
#elif defined(DIVIDE_ALPHA)
  if (colour.a > 0.0) colour.rgb /= colour.a;
#elif defined(MULTIPLY_ALPHA)
  colour.rgb *= colour.a;
#endif
}
