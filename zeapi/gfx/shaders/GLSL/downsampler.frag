#version 330 core
// Halves the picture on unit 0: each target pixel is the mean of the 2 x 2 source pixels under it.
// uv is the pixel's centre in source texels, the corner the four share: one filtered read there
// averages them (render textures sample linearly).
uniform sampler2DRect inputTex;
uniform float gain;
in vec2 uv;
out vec4 colour;
void main() { colour = gain * texture(inputTex, uv); }
