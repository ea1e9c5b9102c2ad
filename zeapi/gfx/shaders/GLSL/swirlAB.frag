#version 330 core
#define LOOK_SWIRL
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
