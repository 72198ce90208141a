#pragma once

#include "engine/ExactlyEqual.h"

#include <juce_graphics/juce_graphics.h>

// What JUCE 7 and JUCE 8 spell differently, named once so the editor builds
// without warnings against either.

// A plain font of the default typeface, heightPixels tall. JUCE 8 deprecates
// Font (float) for FontOptions; the legacy metrics keep the glyphs at the size
// Font (float) gives them, which is their size on JUCE 7.
inline juce::Font plainFont (float heightPixels)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (heightPixels).withMetricsKind (juce::TypefaceMetricsKind::legacy));
   #else
    return juce::Font (heightPixels);
   #endif
}
