#version 330 core
#define LOOK_RANDOM_BARS
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
