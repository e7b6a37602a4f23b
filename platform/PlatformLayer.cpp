// Keeps the platform library non-empty while its layers are added folder by folder.
namespace quorlin_platform
{
int platformLayerAnchor = 0;
}
