#version 330 core
#define LOOK_DOORS_CLOSE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
