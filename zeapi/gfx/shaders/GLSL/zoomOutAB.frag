#version 330 core
#define LOOK_ZOOM_OUT
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
