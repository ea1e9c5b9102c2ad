#version 330 core
#define LOOK_SQUEEZE
#define TX_AB
#include "fxCommon.glsl"
#include "txLooks.glsl"
