#version 330 core
#define LOOK_HORIZONTAL_BARN_DOORS
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
