// A pseudo-random number in [0, 1) from a 2D seed.
float rand(vec2 seed) {
  return fract(sin(dot(seed, vec2(12.9898, 78.233))) * 43758.5453);
}
