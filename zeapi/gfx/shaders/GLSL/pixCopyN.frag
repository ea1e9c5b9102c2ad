#version 330 core
// Copies the rectangle texture on unit 0; with OPACITY, scaled by an opacity. With TEXELS as well the
// fan lays the texture's texels one on one on the target's pixels, and the texel under each pixel is
// fetched unfiltered: a software rasteriser's filtering costs about as much again.
uniform sampler2DRect inputTex;
#ifdef OPACITY
uniform float alpha = 1.0;
// 1: the fan shows its target texture (second set, premultiplied as drawn); 0: the object's own
// picture with straight alpha, 2: premultiplied (first set). The result is premultiplied.
uniform int texCoordSet = 0;
in vec2 uv1;
#endif
in vec2 uv;
out vec4 colour;
void main() {
#ifdef OPACITY
  // Fan coordinates are normalised while the texture is addressed in texels. Outside the picture
  // is transparent; inside, sampling stops at the outermost texel centres so the picture's edge
  // keeps its own colour instead of fading into the transparent border.
  vec2 t = texCoordSet == 1 ? uv1 : uv;
  vec2 size = vec2(textureSize(inputTex));
  if (any(lessThan(t, vec2(0.0))) || any(greaterThan(t, vec2(1.0)))) {
    colour = vec4(0.0);
  } else {
#ifdef TEXELS
    colour = texelFetch(inputTex, ivec2(clamp(t * size, vec2(0.5), size - vec2(0.5))));
#else
    colour = texture(inputTex, clamp(t * size, vec2(0.5), size - vec2(0.5)));
#endif
    if (texCoordSet == 0) colour.rgb *= colour.a;
    colour *= alpha;
  }
#else
  colour = texture(inputTex, uv);
#endif
}
