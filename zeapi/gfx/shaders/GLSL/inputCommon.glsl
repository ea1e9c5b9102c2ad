// What every input program shares: sample scaling, YUV matrices, field selection, colour profiles,
// alpha handling, mask and fade. The including program defines PICTURE(), giving the picture's
// straight colour at a pixel coordinate.
uniform sampler2DRect inputTex0;
uniform sampler2DRect inputTex1;
uniform sampler2DRect inputTex2;
uniform sampler2DRect inputTex3;
uniform sampler2DRect inputTexMask;
uniform float hScale;
uniform float vScale;
uniform vec4 endColor;
uniform float endOpacity;
noperspective in vec2 uv;
out vec4 colour;

// Samples of deeper planes are stored as 16-bit units holding the value in their low bits; scaled
// to the 8-bit scale so that one set of range constants serves every depth.
#if defined(IS_10BIT)
const float kSampleScale = 65535.0 / 1020.0;
#elif defined(IS_12BIT)
const float kSampleScale = 65535.0 / 4080.0;
#else
const float kSampleScale = 1.0;
#endif

// Linear sampling at a pixel coordinate kept inside the plane: the texture border would otherwise
// bleed into the edge pixels of subsampled planes.
vec4 Sample(sampler2DRect plane, vec2 p) {
  return texture(plane, clamp(p, vec2(0.5), vec2(textureSize(plane)) - 0.5));
}

// A plane as large as the picture. When every target pixel centre falls on a texel centre
// (PIXEL_EXACT) the linear sample equals the texel itself, fetched without filtering.
vec4 SampleFull(sampler2DRect plane, vec2 p) {
#ifdef PIXEL_EXACT
  return texelFetch(plane, clamp(ivec2(p), ivec2(0), textureSize(plane) - 1));
#else
  return Sample(plane, p);
#endif
}

// A chroma plane at the given scale of the picture.
vec4 SampleChroma(sampler2DRect plane, vec2 c) {
#ifdef CHROMA_EXACT
  return SampleFull(plane, c);
#else
  return Sample(plane, c);
#endif
}

// The luma weights of the picture's matrix (Kr, Kb): the one its stream names, else the range's
// usual one (full range: BT.601, as JPEG stores pictures; limited range: BT.709).
#if defined(MATRIX_BT2020)
const vec2 kLumaWeights = vec2(0.2627, 0.0593);
#elif defined(MATRIX_BT709)
const vec2 kLumaWeights = vec2(0.2126, 0.0722);
#elif defined(MATRIX_BT601) || defined(FULL_RANGE)
const vec2 kLumaWeights = vec2(0.299, 0.114);
#else
const vec2 kLumaWeights = vec2(0.2126, 0.0722);
#endif

vec3 YuvToRgb(vec3 yuv) {
#ifdef FULL_RANGE
  float y = yuv.x;
  float u = yuv.y - 128.0 / 255.0;
  float v = yuv.z - 128.0 / 255.0;
#else
  float y = (yuv.x * 255.0 - 16.0) / 219.0;
  float u = (yuv.y * 255.0 - 128.0) / 224.0;
  float v = (yuv.z * 255.0 - 128.0) / 224.0;
#endif
  float kr = kLumaWeights.x, kb = kLumaWeights.y, kg = 1.0 - kr - kb;
  float r = y + 2.0 * (1.0 - kr) * v;
  float b = y + 2.0 * (1.0 - kb) * u;
  return vec3(r, (y - kr * r - kb * b) / kg, b);
}

// The source row of an output row: the same row, or under de-interlacing the row of the wanted
// field (even rows, or odd ones with IS_ODD), each field line shown twice.
vec2 FieldCoord(vec2 p) {
#ifdef DEINTERLACE
  float row = floor(p.y * 0.5) * 2.0;
#ifdef IS_ODD
  row += 1.0;
#endif
  return vec2(p.x, row + 0.5);
#else
  return p;
#endif
}

#ifdef USE_COLOR_PROFILE
float SrgbToLinear(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float LinearToSrgb(float c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }
float Rec709ToLinear(float c) { return c < 0.081 ? c / 4.5 : pow((c + 0.099) / 1.099, 1.0 / 0.45); }
float LinearToRec709(float c) { return c < 0.018 ? c * 4.5 : 1.099 * pow(c, 0.45) - 0.099; }

// The picture's primaries turned into BT.709's in linear light. Stills are written with the sRGB
// curve; BT.2020 video goes back on the camera curve it came off, which BT.709 video shares, so a
// neutral (each matrix row sums to one) keeps its level.
vec3 ToBT709(vec3 c) {
#if defined(DISPLAY_P3)
  vec3 l = vec3(SrgbToLinear(c.r), SrgbToLinear(c.g), SrgbToLinear(c.b));
  mat3 m = transpose(mat3(1.224940, -0.224940, 0.000000,
                          -0.042057, 1.042057, 0.000000,
                          -0.019638, -0.078636, 1.098274));
#elif defined(AdobeRGB1998)
  vec3 l = pow(max(c, vec3(0.0)), vec3(563.0 / 256.0));
  mat3 m = transpose(mat3(1.398283, -0.398283, 0.000000,
                          0.000000, 1.000000, 0.000000,
                          0.000000, -0.042929, 1.042929));
#elif defined(BT2020)
  vec3 l = vec3(Rec709ToLinear(c.r), Rec709ToLinear(c.g), Rec709ToLinear(c.b));
  mat3 m = transpose(mat3(1.660491, -0.587641, -0.072850,
                          -0.124550, 1.132900, -0.008349,
                          -0.018151, -0.100579, 1.118730));
#else
  // BT.709 is the engine's own space; ZivPhoto RGB publishes no primaries and passes unchanged.
  return c;
#endif
#if defined(BT2020)
  l = clamp(m * l, 0.0, 1.0);
  return vec3(LinearToRec709(l.r), LinearToRec709(l.g), LinearToRec709(l.b));
#elif defined(DISPLAY_P3) || defined(AdobeRGB1998)
  l = clamp(m * l, 0.0, 1.0);
  return vec3(LinearToSrgb(l.r), LinearToSrgb(l.g), LinearToSrgb(l.b));
#endif
}
#endif

vec4 PICTURE(vec2 p);

void main() {
  vec4 c = PICTURE(FieldCoord(uv));
  c.rgb = clamp(c.rgb, 0.0, 1.0);
#ifdef USE_COLOR_PROFILE
  c.rgb = ToBT709(c.rgb);
#endif
#ifdef FORCE_ALPHA
  c.a = 1.0;
#endif
#if defined(HAS_ALPHA) && !defined(FORCE_ALPHA)
#if defined(MULTIPLY_ALPHA)
  c.rgb *= c.a;
#elif defined(LIMIT_RGB)
  c.rgb = min(c.rgb, vec3(c.a));
#elif defined(DIVIDE_ALPHA)
  c.rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
#endif
#endif
#ifdef USE_END_COLOR
#ifdef PRE_MULT
  c = mix(c, vec4(endColor.rgb * endColor.a, endColor.a), endOpacity);
#else
  c = mix(c, endColor, endOpacity);
#endif
#endif
#ifdef USE_MASK
  float m = texture(inputTexMask, uv).a;
#ifdef PRE_MULT
  c *= m;
#else
  c.a *= m;
#endif
#endif
  colour = c;
}
