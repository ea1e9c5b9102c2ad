#version 330 core
#include "inputCommon.glsl"
#include "inputPlanar.glsl"
