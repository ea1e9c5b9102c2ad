#version 330 core
#define LOOK_BOX
#include "fxCommon.glsl"
#include "txLooks.glsl"
