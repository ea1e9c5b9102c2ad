#version 330 core
#include "fxCommon.glsl"
// The picture is there as soon as the transition starts and until it ends.
void main() {
  colour = fxFinish(txShown() > 0.0 ? fxInput(uv) : vec4(0.0));
}
