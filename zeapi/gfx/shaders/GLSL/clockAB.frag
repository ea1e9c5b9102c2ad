#version 330 core
#define LOOK_CLOCK
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
