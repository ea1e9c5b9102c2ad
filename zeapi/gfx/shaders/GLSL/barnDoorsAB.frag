#version 330 core
#define LOOK_BARN_DOORS
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
