#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace Zundo
{
/**
    A typeface that draws each character its face has with that face, and each other
    character with an installed font that has it, so that a name in any script shows
    its letters instead of empty boxes.

    The embedded fonts hold Latin and Hebrew, but the names of projects and peers may be
    in any script. For a character the face lacks, the installed font is the first that
    has it among the sans-serif fonts of the face's weight, in the order the system's
    font configuration prefers them, scaled to the face's em size. A text the face
    covers is laid out and drawn exactly as the face alone would draw it; a character no
    font has is drawn as the face's missing-glyph box.

    The typeface keeps the face's name and style. The framework's glyph cache knows a
    glyph by the font's name, style and height and the glyph's number, so glyphs from
    installed fonts are numbered above every character code: no plain face of the same
    name ever shares one of them.

    The names drawn come from the network, so what the typeface keeps is bounded
    whatever is drawn: it remembers the installed font of the characters drawn most
    recently only, and no outline; the framework's glyph cache keeps the glyphs drawn
    often. Every character that no font has is drawn under one glyph number.
*/
class FallbackTypeface : public juce::Typeface
{
public:
    /** The face in a font file held in memory, which must stay there unchanged for as
        long as the typeface lives (the embedded resources do). */
    static Ptr fromFontData (const void* data, size_t size);

    /** The installed face the framework picks for the font, such as its default
        sans-serif for a font made without a name. */
    static Ptr forSystemFont (const juce::Font& font);

    ~FallbackTypeface() override;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                          float fontHeight) override;
    bool isHinted() const override;

private:
    // The face's character map and the installed fonts, read through FreeType and
    // fontconfig, whose headers stay out of the plug-in's other sources.
    class Coverage;

    FallbackTypeface (juce::Typeface::Ptr face, std::unique_ptr<Coverage> coverage);

    /** The face keeps a glyph for every number it is asked: one it lacks is asked as
        the one character that stands for all it lacks. */
    int faceGlyphFor (int glyphNumber) const;

    juce::Typeface::Ptr face;
    std::unique_ptr<Coverage> coverage;  // null: the face's own file was not found

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
} // namespace Zundo
