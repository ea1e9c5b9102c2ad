#version 330 core
// Two frames woven into one interlaced picture: counting rows from the top, even rows from unit 0,
// odd rows from unit 1.
uniform sampler2DRect inputTexOdd;
uniform sampler2DRect inputTexEven;
in vec2 uv;
out vec4 colour;
void main() {
  float top = floor(gl_FragCoord.y);  // rows are stored from the top
  colour = mod(top, 2.0) < 1.0 ? texture(inputTexOdd, uv) : texture(inputTexEven, uv);
#if defined(FORCE_ALPHA)
  colour.a = 1.0;
#elif defined(DIVIDE_ALPHA)
  if (colour.a > 0.0) colour.rgb /= colour.a;
#elif defined(MULTIPLY_ALPHA)
  colour.rgb *= colour.a;
#endif
}
