#version 330 core
// Vertex type 2: position, then the fill window, the element's rectangle and the fit window, all
// in normalised source coordinates.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 fillCoord;
layout(location = 2) in vec2 rectCoord;
layout(location = 3) in vec2 fitCoord;
out vec2 fillUv;
out vec2 rectUv;
out vec2 fitUv;
void main() {
  fillUv = fillCoord;
  rectUv = rectCoord;
  fitUv = fitCoord;
  gl_Position = vec4(position, 1.0);
}
