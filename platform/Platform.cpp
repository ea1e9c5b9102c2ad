// Stand-ins for Windows-only interfaces live in this library; this unit anchors it.
namespace tavplatform {
int LinkAnchor() { return 0; }
}  // namespace tavplatform
