#pragma once
// Every device module registered with the engine's finders, in the order their finders list
// devices (NDI, then DeckLink). Once per process: the facade calls it before it makes its finders.
void zeRegisterDeviceModules();
