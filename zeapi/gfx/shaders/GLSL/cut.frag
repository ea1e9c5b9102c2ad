#version 330 core
#include "fxCommon.glsl"
// The picture is there as soon as the transition starts.
uniform float transitionProgress;
void main() {
  colour = fxFinish(transitionProgress > 0.0 ? fxSample(inputTex, uv) : vec4(0.0));
}
