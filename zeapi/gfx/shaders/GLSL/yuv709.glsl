// BT.709 limited range: Y' 16-235, Cb and Cr 16-240, as 0-1 values.
vec3 RGBToYUV709(vec3 rgb) {
  float y = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
  return vec3(16.0 + 219.0 * y, 128.0 + 224.0 * (rgb.b - y) / 1.8556, 128.0 + 224.0 * (rgb.r - y) / 1.5748) / 255.0;
}

// One output texel holds two pixels as U, Y0, V, Y1 in memory; a BGRA read-back puts blue first,
// so the texel is written as (V, Y0, U, Y1). Chroma is the two pixels' average.
vec4 PackUYVY(vec3 left, vec3 right) {
  vec3 a = RGBToYUV709(clamp(left, 0.0, 1.0));
  vec3 b = RGBToYUV709(clamp(right, 0.0, 1.0));
  vec2 chroma = (a.yz + b.yz) * 0.5;
  return vec4(chroma.y, a.x, chroma.x, b.x);
}

// A 0-1 value of the 8-bit scale as a 10-bit sample (limited range scales by four).
float To10Bit(float v) { return floor(v * 1020.0 + 0.5); }

// A 16-bit sample as its low and high byte, for an 8-bit target read back as bytes.
vec2 Bytes16(float v) { return vec2(mod(v, 256.0), floor(v / 256.0)) / 255.0; }
