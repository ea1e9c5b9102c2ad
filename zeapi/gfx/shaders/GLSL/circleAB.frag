#version 330 core
#define LOOK_CIRCLE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
