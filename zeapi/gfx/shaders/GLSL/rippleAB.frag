#version 330 core
#define LOOK_RIPPLE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
