#version 330 core
#define LOOK_LUMA_DISSOLVE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
