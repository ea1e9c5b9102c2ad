#version 330 core
// A level bar: the picture lit up to curLevel and dimmed above it, with a lit line at peakLevel.
// Both are fractions of the bar from its bottom; the background is drawn with both at 1.
uniform sampler2DRect inputTex;
layout(std140) uniform vars {
  float dim;
  float curLevel;
  float peakLevel;
  float padding;
};
in vec2 uv;
out vec4 colour;
void main() {
  vec4 c = texture(inputTex, uv * vec2(textureSize(inputTex)));
  float along = 1.0 - uv.y;
  // The peak line is two pixels thick whatever the bar's height on screen.
  float line = 2.0 * fwidth(along);
  bool lit = along <= curLevel || (peakLevel > 0.0 && abs(along - peakLevel) <= line);
  if (!lit) c.rgb *= dim;
  colour = c;
}
