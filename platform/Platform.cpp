// Stand-ins for Windows-only interfaces live in this library; this unit anchors it.
namespace tav_platform {
int LinkAnchor() { return 0; }
}  // namespace tav_platform
