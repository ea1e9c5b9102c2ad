#version 330 core
#define LOOK_WEDGE
#include "fxCommon.glsl"
#include "txLooks.glsl"
