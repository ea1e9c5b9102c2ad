#version 330 core
#define LOOK_BLINDS
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
