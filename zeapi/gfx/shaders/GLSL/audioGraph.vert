#version 330 core
// A quad over the whole target (vertex type 7): the waveform's traces are found per pixel.
layout(location = 0) in vec4 position;
void main() {
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
