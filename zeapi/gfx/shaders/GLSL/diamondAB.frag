#version 330 core
#define LOOK_DIAMOND
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
