#version 330 core
// Position and one texture coordinate in texels (vertex type 4). With OPACITY (a layer target's
// fan, vertex type 0) two normalised sets: the picture's own and the target texture's.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
#ifdef OPACITY
layout(location = 2) in vec2 texCoord1;
out vec2 uv1;
#endif
out vec2 uv;
void main() {
  uv = texCoord;
#ifdef OPACITY
  uv1 = texCoord1;
#endif
  gl_Position = vec4(position, 1.0);
}
