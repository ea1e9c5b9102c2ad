#version 330 core
#include "inputVertex.glsl"
