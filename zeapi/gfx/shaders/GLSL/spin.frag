#version 330 core
#define LOOK_SPIN
#include "fxCommon.glsl"
#include "txLooks.glsl"
