#version 330 core
#include "fxCommon.glsl"
// Fades the picture in as the transition runs.
uniform float transitionProgress;
void main() {
  colour = fxFinish(fxSample(inputTex, uv) * clamp(transitionProgress, 0.0, 1.0));
}
