#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <memory>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUORVEL_TESTS_UNDER_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QUORVEL_TESTS_UNDER_SANITIZER 1
 #endif
#endif

#if QUORVEL_TESTS_UNDER_SANITIZER
 #include <sanitizer/allocator_interface.h>
#else
 #include <malloc.h>
#endif

namespace quorvel::test
{
/** Bytes the program holds on the heap, as whichever allocator serves it counts them. */
inline std::size_t heapInUse()
{
#if QUORVEL_TESTS_UNDER_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

/** Lays a name out and makes each of its glyphs' edge tables, as the framework's glyph
    cache does for a glyph it does not hold; the tables are the cache's, so they go. */
inline void drawAsTheFrameworkDoes (juce::Typeface& typeface, const juce::String& name)
{
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    typeface.getGlyphPositions (name, glyphs, xOffsets);
    for (const auto glyph : glyphs)
        std::unique_ptr<juce::EdgeTable> (typeface.getEdgeTableForGlyph (glyph, juce::AffineTransform::scale (16.0f), 16.0f));
}

/** length characters, each the one after the one before, from first on. */
inline juce::String distinctName (juce::juce_wchar first, int length)
{
    juce::String name;
    for (int i = 0; i < length; ++i)
        name += static_cast<juce::juce_wchar> (first + static_cast<juce::juce_wchar> (i));
    return name;
}
} // namespace quorvel::test
