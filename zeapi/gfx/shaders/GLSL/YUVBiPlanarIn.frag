#version 330 core
#include "inputCommon.glsl"
#include "inputBiPlanar.glsl"
