#version 330 core
#define LOOK_PIXELATE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
