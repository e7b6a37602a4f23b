// Keeps the framework library non-empty while its classes are added.
namespace palvex
{
int frameworkCoreAnchor = 0;
}
