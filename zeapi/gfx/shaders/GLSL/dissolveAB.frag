#version 330 core
#include "fxCommon.glsl"
// Cross-fades from the picture going out (input 1) to the one coming in (input 0).
uniform float transitionProgress;
void main() {
  colour = fxFinish(mix(fxSample(inputTex1, uv), fxSample(inputTex, uv), clamp(transitionProgress, 0.0, 1.0)));
}
