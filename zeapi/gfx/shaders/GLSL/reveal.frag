#version 330 core
#define LOOK_REVEAL
#include "fxCommon.glsl"
#include "txLooks.glsl"
