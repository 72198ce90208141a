#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Unwraps a saved-state block into its XML document, or nullptr when the
// block is not one. Blocks whose text would hang or crash the framework's XML
// parser count as unreadable.
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes);
