#version 330 core
#define LOOK_PUSH
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
