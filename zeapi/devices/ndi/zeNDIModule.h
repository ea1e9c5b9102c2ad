#pragma once
// The NDI module's registration with the engine: its video-input finder, which follows the engine's
// source search, with the input lists; the runtime's version told as each output finder is made.
// Once per process; later calls do nothing.
void zeRegisterNDIModule();
