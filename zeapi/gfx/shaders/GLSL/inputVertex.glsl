// Position and the picture's pixel coordinates (luma pixels of plane 0) of the input programs.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
// The quad's w is 1: interpolating without the perspective divide gives the same values.
noperspective out vec2 uv;
void main() {
  uv = texCoord;
  gl_Position = vec4(position, 1.0);
}
