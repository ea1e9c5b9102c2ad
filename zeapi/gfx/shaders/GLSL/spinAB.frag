#version 330 core
#define LOOK_SPIN
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
