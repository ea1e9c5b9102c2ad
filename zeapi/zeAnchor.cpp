// Keeps zeapi_impl a real archive until the engine's own sources arrive.
int zeInternalLinkAnchor() { return 0; }
