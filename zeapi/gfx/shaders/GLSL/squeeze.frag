#version 330 core
#define LOOK_SQUEEZE
#include "fxCommon.glsl"
#include "txLooks.glsl"
