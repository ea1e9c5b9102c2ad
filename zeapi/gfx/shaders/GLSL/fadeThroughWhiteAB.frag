#version 330 core
#define LOOK_FADE_THROUGH_WHITE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
