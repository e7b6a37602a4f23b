// Keeps the engine library non-empty while its classes are added.
namespace sampler2
{
int engineAnchor = 0;
}
