#version 330 core
#define LOOK_BOX
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
