#version 330 core
#include "fxCommon.glsl"
// Fades the picture in (and out) as the transition runs.
void main() {
  colour = fxFinish(fxInput(uv) * txShown());
}
