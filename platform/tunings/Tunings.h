#pragma once

// Scala scales, keyboard mappings and the tuning tables built from them.
#include "platform/tunings/KeyboardMapping.h"
#include "platform/tunings/Scale.h"
#include "platform/tunings/Tuning.h"
#include "platform/tunings/TuningError.h"
