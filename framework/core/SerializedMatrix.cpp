#include "framework/core/SerializedMatrix.h"
