#version 330 core
#define LOOK_VERTICAL_SQUEEZE
#include "fxCommon.glsl"
#include "txLooks.glsl"
