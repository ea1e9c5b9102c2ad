#version 330 core
#define LOOK_WIPE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
