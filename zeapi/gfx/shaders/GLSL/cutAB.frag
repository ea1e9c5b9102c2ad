#version 330 core
#include "fxCommon.glsl"
// The picture going out (input 1) until the transition starts, then the one coming in (input 0).
void main() {
  colour = fxFinish(txShown() > 0.0 ? fxInput(uv) : fxSample(inputTex1, uv));
}
