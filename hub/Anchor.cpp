// Keeps hub_impl a real archive until the hub's own sources arrive.
namespace hub_internal {
int LinkAnchor() { return 0; }
}  // namespace hub_internal
