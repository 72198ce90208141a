#pragma once

#include <juce_core/juce_core.h>

// a == b where an exact floating-point comparison is meant. JUCE 8 warns about
// == on floating point and names the deliberate case exactlyEqual; JUCE 7 has
// neither the warning nor the function.
template <typename Type>
constexpr bool exactlyEqual (Type a, Type b)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::exactlyEqual (a, b);
   #else
    return a == b;
   #endif
}
