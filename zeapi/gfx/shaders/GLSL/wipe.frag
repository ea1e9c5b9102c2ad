#version 330 core
#define LOOK_WIPE
#include "fxCommon.glsl"
#include "txLooks.glsl"
