// Keeps tavcore_impl a real archive until the core's own sources arrive.
namespace tav {
int LinkAnchor() { return 0; }
}  // namespace tav
