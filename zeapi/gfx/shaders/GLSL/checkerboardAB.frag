#version 330 core
#define LOOK_CHECKERBOARD
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
