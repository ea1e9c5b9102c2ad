// The looks of the shipped transitions that move, wipe or distort: each program names its look
// (LOOK_...) and, for its A/B form, TX_AB, then includes this file after fxCommon.glsl.
//
// A look is a picture made of the two at a point q of the picture (0..1 across, 0..1 from the top
// row down) at a progress p (0 old, 1 new). The A/B form has both: the new one on unit 0, the old
// one on unit 1. Drawn alone, an object's picture is the new one while it comes in (and while shown)
// and the old one while it goes out (stage 2), and the other one is empty: the look then draws only
// that object's part of it over what lies below.
uniform int transitionState;
uniform float transitionProgress;
uniform float verticalDirectionFlip;
uniform int direction;

const float kSoft = 0.1;  // width of a wipe's soft edge, in the wipe's own measure (0..1)
const float kPi = 3.14159265358979;

vec2 txSize() { return vec2(textureSize(inputTex)); }

// The eased progress (slow at both ends) for what moves or wipes; 1 while the picture is shown.
float txEased() { return transitionState == 1 ? 1.0 : clamp(transitionProgress, 0.0, 1.0); }

// The straight progress for fades, as the dissolve fades: 1 while the picture is shown.
float txLinear() {
  if (transitionState == 1) return 1.0;
  float a = clamp(transitionAlpha, 0.0, 1.0);
  return transitionState == 2 ? 1.0 - a : a;
}

// Where the new picture comes from, one step toward it from the middle: the direction index runs
// over the rows top, middle, bottom and, in each, left, centre, right. A picture drawn upside down
// into its parent (a slide's child) turns the rows round.
vec2 txDirection() {
  vec2 d = vec2(float(direction % 3) - 1.0, float(direction / 3) - 1.0);
  if (verticalDirectionFlip < 0.0) d.y = -d.y;
  return d;
}

// The point the new picture grows from or comes out of for a direction: its corner, side or centre.
vec2 txAnchor() { return (txDirection() + 1.0) * 0.5; }

// A picture at q, premultiplied; nothing outside it. Its edge texels reach to its edge, whatever
// the texture's wrap mode (a moving picture samples its last half texel).
vec4 txPicture(sampler2DRect picture, vec2 q) {
  if (any(lessThan(q, vec2(0.0))) || any(greaterThan(q, vec2(1.0)))) return vec4(0.0);
  vec2 size = vec2(textureSize(picture));
  return fxPremultiplied(texture(picture, clamp(q * size, vec2(0.5), size - 0.5)));
}

#ifdef TX_AB
vec4 txNew(vec2 q) { return txPicture(inputTex, q); }
vec4 txOld(vec2 q) { return txPicture(inputTex1, q); }
#else
vec4 txNew(vec2 q) { return transitionState == 2 ? vec4(0.0) : txPicture(inputTex, q); }
vec4 txOld(vec2 q) { return transitionState == 2 ? txPicture(inputTex, q) : vec4(0.0); }
#endif

vec4 txOver(vec4 top, vec4 below) { return top + below * (1.0 - top.a); }

// How much of the new picture shows at a point whose turn comes at `field` (0 first, 1 last) when
// a soft front has run p of the way.
float txFront(float field, float p) { return clamp((p * (1.0 + kSoft) - field) / kSoft, 0.0, 1.0); }

// The old picture turning into the new one by a field of turns.
vec4 txWipe(vec2 q, float field, float p) { return mix(txOld(q), txNew(q), txFront(field, p)); }

// A point of q turned by an angle about the centre, the turn measured in pixels (so that a
// picture that is not square turns without shearing).
vec2 txTurn(vec2 q, float angle) {
  vec2 v = (q - 0.5) * txSize();
  float c = cos(angle), s = sin(angle);
  return 0.5 + vec2(c * v.x - s * v.y, s * v.x + c * v.y) / txSize();
}

// Clockwise angle of q about the centre from twelve o'clock, 0..1 of a turn.
float txClock(vec2 q) {
  vec2 v = q - 0.5;
  float a = atan(v.x, -v.y) / (2.0 * kPi);
  return a < 0.0 ? a + 1.0 : a;
}

vec4 txLook(vec2 q) {
#if defined(LOOK_FADE_THROUGH_BLACK)
  float l = txLinear();
  vec4 o = txOld(q), n = txNew(q);
  return l < 0.5 ? vec4(o.rgb * (1.0 - 2.0 * l), o.a) : vec4(n.rgb * (2.0 * l - 1.0), n.a);
#elif defined(LOOK_FADE_THROUGH_WHITE)
  float l = txLinear();
  vec4 o = txOld(q), n = txNew(q);
  return l < 0.5 ? vec4(mix(o.rgb, vec3(o.a), 2.0 * l), o.a) : vec4(mix(vec3(n.a), n.rgb, 2.0 * l - 1.0), n.a);
#elif defined(LOOK_ZOOM_IN)
  float p = max(txEased(), 1e-4);
  return txOver(txNew(0.5 + (q - 0.5) / p), txOld(q));
#elif defined(LOOK_ZOOM_OUT)
  float s = max(1.0 - txEased(), 1e-4);
  return txOver(txOld(0.5 + (q - 0.5) / s), txNew(q));
#elif defined(LOOK_BLINDS)
  return txWipe(q, fract(q.y * 8.0), txEased());
#elif defined(LOOK_VERTICAL_BLINDS)
  return txWipe(q, fract(q.x * 8.0), txEased());
#elif defined(LOOK_CHECKERBOARD)
  vec2 cell = floor(q * vec2(8.0, 6.0));
  float late = mod(cell.x + cell.y, 2.0);
  return txWipe(q, (fract(q.x * 8.0) + late) * 0.5, txEased());
#elif defined(LOOK_ZOOM_FROM)
  float p = max(txEased(), 1e-4);
  vec2 a = txAnchor();
  return txOver(txNew(a + (q - a) / p), txOld(q));
#elif defined(LOOK_CIRCLE)
  vec2 a = txAnchor();
  return txWipe(q, length(q - a) / length(max(a, 1.0 - a)), txEased());
#elif defined(LOOK_PUSH)
  float p = txEased();
  vec2 d = txDirection();
  return txOver(txNew(q - d * (1.0 - p)), txOld(q + d * p));
#elif defined(LOOK_WIPE)
  // The centre, which no legacy number names, opens as a circle.
  vec2 d = txDirection();
  float field = dot(d, d) > 0.0 ? dot(q - txAnchor(), -d) / dot(d, d) : length(q - 0.5) / length(vec2(0.5));
  return txWipe(q, field, txEased());
#elif defined(LOOK_COVER)
  vec2 d = txDirection();
  return txOver(txNew(q - d * (1.0 - txEased())), txOld(q));
#elif defined(LOOK_REVEAL)
  return txOver(txOld(q + txDirection() * txEased()), txNew(q));
#elif defined(LOOK_BARN_DOORS)
  return txWipe(q, abs(q.x - 0.5) * 2.0, txEased());
#elif defined(LOOK_HORIZONTAL_BARN_DOORS)
  return txWipe(q, abs(q.y - 0.5) * 2.0, txEased());
#elif defined(LOOK_DIAMOND)
  return txWipe(q, abs(q.x - 0.5) + abs(q.y - 0.5), txEased());
#elif defined(LOOK_BOX)
  return txWipe(q, max(abs(q.x - 0.5), abs(q.y - 0.5)) * 2.0, txEased());
#elif defined(LOOK_CLOCK)
  return txWipe(q, txClock(q), txEased());
#elif defined(LOOK_CIRCLE_CLOSE)
  return txWipe(q, 1.0 - length(q - 0.5) / length(vec2(0.5)), txEased());
#elif defined(LOOK_PIXELATE)
  float p = txEased();
  float block = 1.0 + floor((1.0 - abs(2.0 * p - 1.0)) * 15.0);
  vec2 at = min((floor(q * txSize() / block) + 0.5) * block, txSize() - 0.5) / txSize();
  return mix(txOld(at), txNew(at), p);
#elif defined(LOOK_LUMA_DISSOLVE)
  vec4 o = txOld(q);
  return mix(o, txNew(q), txFront(dot(o.rgb, vec3(0.299, 0.587, 0.114)), txEased()));
#elif defined(LOOK_SPIN)
  float p = max(txEased(), 1e-4);
  return txOver(txNew(0.5 + (txTurn(q, (1.0 - p) * kPi) - 0.5) / p), txOld(q));
#elif defined(LOOK_SQUEEZE)
  float s = 1.0 - txEased();
  return txOver(txNew(vec2((q.x - s) / max(1.0 - s, 1e-4), q.y)), txOld(vec2(q.x / max(s, 1e-4), q.y)));
#elif defined(LOOK_VERTICAL_SQUEEZE)
  float s = 1.0 - txEased();
  return txOver(txNew(vec2(q.x, (q.y - s) / max(1.0 - s, 1e-4))), txOld(vec2(q.x, q.y / max(s, 1e-4))));
#elif defined(LOOK_WEDGE)
  float a = txClock(q);
  return txWipe(q, min(a, 1.0 - a) * 2.0, txEased());
#elif defined(LOOK_RANDOM_BARS)
  // A fixed shuffle of the sixteen bars: each bar's turn, 0..15.
  const float order[16] = float[16](11.0, 3.0, 14.0, 7.0, 0.0, 9.0, 5.0, 12.0, 2.0, 15.0, 8.0, 1.0, 13.0, 6.0, 10.0, 4.0);
  int bar = clamp(int(floor(q.x * 16.0)), 0, 15);
  return txWipe(q, order[bar] / 15.0, txEased());
#elif defined(LOOK_RIPPLE)
  float p = txEased();
  vec2 v = q - 0.5;
  float r = max(length(v), 1e-4);
  vec2 at = q + v / r * (0.03 * sin(kPi * p) * sin(r * 60.0));
  return mix(txOld(at), txNew(at), p);
#elif defined(LOOK_FLIP)
  float p = txEased();
  float w = max(abs(cos(kPi * p)), 1e-4);
  vec2 at = vec2(0.5 + (q.x - 0.5) / w, q.y);
  return p < 0.5 ? txOld(at) : txNew(at);
#elif defined(LOOK_VERTICAL_FLIP)
  float p = txEased();
  float w = max(abs(cos(kPi * p)), 1e-4);
  vec2 at = vec2(q.x, 0.5 + (q.y - 0.5) / w);
  return p < 0.5 ? txOld(at) : txNew(at);
#elif defined(LOOK_DOORS_OPEN)
  float h = txEased() * 0.5;
  vec2 left = q + vec2(h, 0.0), right = q - vec2(h, 0.0);
  vec4 o = left.x < 0.5 ? txOld(left) : (right.x >= 0.5 ? txOld(right) : vec4(0.0));
  return txOver(o, txNew(q));
#elif defined(LOOK_SWIRL)
  float p = txEased();
  vec2 v = (q - 0.5) * txSize();
  float r = length(v) / (0.5 * min(txSize().x, txSize().y));
  float k = max(1.0 - r, 0.0);
  vec2 at = txTurn(q, 3.0 * sin(kPi * p) * k * k);
  return mix(txOld(at), txNew(at), p);
#elif defined(LOOK_DOORS_CLOSE)
  float h = (1.0 - txEased()) * 0.5;
  vec2 left = q + vec2(h, 0.0), right = q - vec2(h, 0.0);
  vec4 n = left.x < 0.5 ? txNew(left) : (right.x >= 0.5 ? txNew(right) : vec4(0.0));
  return txOver(n, txOld(q));
#else
#error "a transition program names its look"
#endif
}

void main() { colour = fxFinish(txLook(uv / txSize()) * clamp(baseAlpha, 0.0, 1.0)); }
