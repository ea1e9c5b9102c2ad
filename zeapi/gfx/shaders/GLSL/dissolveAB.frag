#version 330 core
#include "fxCommon.glsl"
// Cross-fades from the picture going out (input 1) to the one coming in (input 0).
void main() {
  colour = fxFinish(mix(fxSample(inputTex1, uv), fxInput(uv), txShown()));
}
