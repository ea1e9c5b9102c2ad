#version 330 core
// A scene object's picture copied into a snapshot. HQ averages four taps a quarter of the target
// pixel's footprint apart when the picture shrinks; DIVIDE_ALPHA undoes premultiplied
// alpha for pictures saved as files.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
void main() {
  vec4 c = texture(inputTex, uv);
#ifdef HQ
  vec2 dx = dFdx(uv) * 0.25, dy = dFdy(uv) * 0.25;
  if (max(length(dFdx(uv)), length(dFdy(uv))) > 1.01) {
    c = 0.25 * (texture(inputTex, uv + dx + dy) + texture(inputTex, uv + dx - dy) +
                texture(inputTex, uv - dx + dy) + texture(inputTex, uv - dx - dy));
  }
#endif
#ifdef DIVIDE_ALPHA
  c.rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
#endif
  colour = c;
}
