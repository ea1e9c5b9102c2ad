#version 330 core
// 32 bars side by side, lit from the bottom up to their level, with a thin mark at their peak.
// Levels and peaks are fractions of the height.
layout(std140) uniform vars {
  vec4 bands[32];  // level, peak, unused, unused
};
in vec2 uv;
out vec4 colour;
void main() {
  float at = uv.x * 32.0;
  int band = clamp(int(at), 0, 31);
  float across = fract(at);
  // A gap between neighbouring bars.
  if (across < 0.1 || across > 0.9) discard;
  float level = bands[band].x;
  float peak = bands[band].y;
  float mark = max(2.0 * fwidth(uv.y), 0.004);
  if (uv.y <= level) {
    colour = vec4(mix(vec3(0.2, 0.8, 0.3), vec3(0.95, 0.3, 0.2), uv.y), 1.0);
  } else if (peak > 0.0 && abs(uv.y - peak) <= mark) {
    colour = vec4(1.0, 1.0, 1.0, 1.0);
  } else {
    discard;
  }
}
