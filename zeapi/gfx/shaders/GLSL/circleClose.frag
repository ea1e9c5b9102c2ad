#version 330 core
#define LOOK_CIRCLE_CLOSE
#include "fxCommon.glsl"
#include "txLooks.glsl"
