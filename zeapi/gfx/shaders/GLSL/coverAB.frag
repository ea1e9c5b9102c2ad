#version 330 core
#define LOOK_COVER
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
