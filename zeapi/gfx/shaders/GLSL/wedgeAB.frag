#version 330 core
#define LOOK_WEDGE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
