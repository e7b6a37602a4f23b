// Keeps the library non-empty until its sources land.
namespace choc { int chocAnchor = 0; }
