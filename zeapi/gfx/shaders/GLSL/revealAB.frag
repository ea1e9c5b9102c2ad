#version 330 core
#define LOOK_REVEAL
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
