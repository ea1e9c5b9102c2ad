#version 330 core
#define LOOK_FLIP
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
