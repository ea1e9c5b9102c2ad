#version 330 core
// Layers stacked in one pass over a target that holds only its clear colour: each layer is
// sampled as pixCopyN samples it with OPACITY (opacity 0 to 1), and put over the layers beneath as
// an 8-bit target blends premultiplied colour (ONE, ONE_MINUS_SRC_ALPHA), so the bytes are those of
// one draw per layer: the colour rounded to the nearest of 256 levels (ties to even), the part
// beneath scaled by the inverse alpha as llvmpipe's unorm8 blender rounds it, the sum saturated.
// Past the sampling every step is an exact integer in a float. Bit k of TEXELS (defined by the
// program's user; none without it) marks layer k as laid texel on pixel: its texel under each pixel is
// fetched unfiltered, a software rasteriser's filtering costing about as much again.
#ifndef TEXELS
#define TEXELS 0
#endif
uniform sampler2DRect inputTex[LAYERS];
uniform float alpha[LAYERS];
uniform float straight[LAYERS];
uniform float keep[LAYERS];
// The clear colour's levels, 0 to 255.
uniform vec4 background;
in vec2 uv[LAYERS];
out vec4 colour;

// The target after one more layer, `d` beneath it. `straight` is 0 for a picture with straight
// alpha (multiplied here) and 1 for a premultiplied one; `keep` 0 for a layer written in place of
// what is beneath, else 1.
vec4 Stack(vec4 d, sampler2DRect tex, vec2 t, float a, float straight, float keep, bool fetch) {
  vec2 size = vec2(textureSize(tex));
  vec4 c;
  if (any(lessThan(t, vec2(0.0))) || any(greaterThan(t, vec2(1.0)))) {
    c = vec4(0.0);
  } else {
    vec2 at = clamp(t * size, vec2(0.5), size - vec2(0.5));
    c = fetch ? texelFetch(tex, ivec2(at)) : texture(tex, at);
    c.rgb *= max(c.a, straight);
    c *= a;
  }
  vec4 s = roundEven(c * 255.0);
  // (x + (x >> 8) + 128) >> 8 of the part beneath, x = d * (255 - alpha): x * 257 stays below 2^24.
  vec4 beneath = floor(d * ((255.0 - s.a) * keep) * (257.0 / 65536.0) + 0.5);
  return min(s + beneath, vec4(255.0));
}

void main() {
  vec4 d = background;
  d = Stack(d, inputTex[0], uv[0], alpha[0], straight[0], keep[0], (TEXELS & 1) != 0);
  d = Stack(d, inputTex[1], uv[1], alpha[1], straight[1], keep[1], (TEXELS & 2) != 0);
#if LAYERS > 2
  d = Stack(d, inputTex[2], uv[2], alpha[2], straight[2], keep[2], (TEXELS & 4) != 0);
#endif
#if LAYERS > 3
  d = Stack(d, inputTex[3], uv[3], alpha[3], straight[3], keep[3], (TEXELS & 8) != 0);
#endif
#if LAYERS > 4
  d = Stack(d, inputTex[4], uv[4], alpha[4], straight[4], keep[4], (TEXELS & 16) != 0);
#endif
#if LAYERS > 5
  d = Stack(d, inputTex[5], uv[5], alpha[5], straight[5], keep[5], (TEXELS & 32) != 0);
#endif
#if LAYERS > 6
  d = Stack(d, inputTex[6], uv[6], alpha[6], straight[6], keep[6], (TEXELS & 64) != 0);
#endif
#if LAYERS > 7
  d = Stack(d, inputTex[7], uv[7], alpha[7], straight[7], keep[7], (TEXELS & 128) != 0);
#endif
  colour = d * (1.0 / 255.0);
}
