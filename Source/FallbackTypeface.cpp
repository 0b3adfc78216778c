#include "FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zundo
{
namespace
{
// Above every character code, which is what the framework's own faces number their
// glyphs by.
constexpr int firstSystemGlyph = 0x110000;

bool isSystemGlyph (int glyphNumber) { return glyphNumber >= firstSystemGlyph; }

// A noncharacter, which no font maps. Every character that neither the face nor an
// installed font has is handed to the face as this one, which draws it as the same
// missing-glyph box: the face keeps a glyph for each character it is asked, and would
// otherwise keep a copy of the box for each such character ever drawn.
constexpr juce::juce_wchar missingCharacter = 0xFFFF;

// How many characters a typeface remembers the installed font of. Enough for every
// name on the screen at once; past it, the least recently drawn is looked up again.
constexpr size_t placementsKept = 512;

juce::juce_wchar characterOf (int systemGlyph) { return static_cast<juce::juce_wchar> (systemGlyph - firstSystemGlyph); }

bool isControlCharacter (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

/** Owns what a FreeType or fontconfig call made, and releases it with its own call. */
template <auto release>
struct Releaser
{
    template <typename T>
    void operator() (T* made) const { release (made); }
};

using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, Releaser<FT_Done_FreeType>>;
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, Releaser<FT_Done_Face>>;
using FontPattern = std::unique_ptr<FcPattern, Releaser<FcPatternDestroy>>;
using FontProperties = std::unique_ptr<FcObjectSet, Releaser<FcObjectSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Releaser<FcFontSetDestroy>>;

struct OutlineBuilder
{
    juce::Path& path;
    float scale;
    bool inSubPath = false;

    float x (const FT_Vector* v) const { return static_cast<float> (v->x) * scale; }
    float y (const FT_Vector* v) const { return static_cast<float> (-v->y) * scale; }

    static OutlineBuilder& of (void* user) { return *static_cast<OutlineBuilder*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& b = of (user);
        if (b.inSubPath)
            b.path.closeSubPath();
        b.path.startNewSubPath (b.x (to), b.y (to));
        b.inSubPath = true;
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& b = of (user);
        b.path.lineTo (b.x (to), b.y (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& b = of (user);
        b.path.quadraticTo (b.x (control), b.y (control), b.x (to), b.y (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& b = of (user);
        b.path.cubicTo (b.x (control1), b.y (control1), b.x (control2), b.y (control2), b.x (to), b.y (to));
        return 0;
    }
};
} // namespace

//==============================================================================
class FallbackTypeface::Coverage
{
public:
    Coverage (bool boldFace, bool italicFace) : bold (boldFace), italic (italicFace)
    {
        FT_Library made = nullptr;
        if (FT_Init_FreeType (&made) == 0)
            library.reset (made);
    }

    bool openFace (const void* data, size_t size)
    {
        FT_Face made = nullptr;
        if (library == nullptr
            || FT_New_Memory_Face (library.get(), static_cast<const FT_Byte*> (data), static_cast<FT_Long> (size), 0, &made) != 0)
            return false;
        ownFace.reset (made);
        return takeOwnFace();
    }

    /** Finds the file of the installed face that the framework names so: the framework
        matches on FreeType's family and style names, which fontconfig's may not equal. */
    bool openInstalledFace (const juce::String& family, const juce::String& style)
    {
        if (library == nullptr)
            return false;

        const FontPattern pattern (FcPatternCreate());
        FcPatternAddString (pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> (family.toRawUTF8()));
        const FontProperties properties (FcObjectSetBuild (FC_FILE, FC_INDEX, nullptr));
        const FontSet fonts (FcFontList (nullptr, pattern.get(), properties.get()));

        for (int i = 0; fonts != nullptr && i < fonts->nfont && ownFace == nullptr; ++i)
        {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString (fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger (fonts->fonts[i], FC_INDEX, 0, &index);

            FT_Face made = nullptr;
            if (FT_New_Face (library.get(), reinterpret_cast<const char*> (file), index, &made) != 0)
                continue;
            FreeTypeFace candidate (made);
            if (candidate->family_name != nullptr && candidate->style_name != nullptr
                && family == juce::String::fromUTF8 (candidate->family_name)
                && style == juce::String::fromUTF8 (candidate->style_name))
                ownFace = std::move (candidate);
        }

        return ownFace != nullptr && takeOwnFace();
    }

    /** What a character is drawn as: a glyph of the face, or of an installed font. */
    struct Drawing
    {
        int glyph;                   // the face's character, or a system glyph
        float systemAdvance = 0.0f;  // a system glyph's, normalised as the face's
    };

    /** How each character of the text is drawn, decided under one lock. */
    std::vector<Drawing> drawingsOf (const juce::String& text)
    {
        std::vector<Drawing> drawings;
        drawings.reserve (text.length());

        const std::lock_guard<std::mutex> lock (mutex);
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            drawings.push_back (drawingOf (t.getAndAdvance()));
        return drawings;
    }

    /** The character the face is asked for in place of one it may lack. */
    int faceGlyphFor (int glyphNumber)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return faceHas (static_cast<juce::juce_wchar> (glyphNumber)) ? glyphNumber : static_cast<int> (missingCharacter);
    }

    /** The outline of an installed font's glyph for c, normalised as the framework's
        faces are: the face's ascent plus descent is 1, y grows downwards from the
        baseline. Read from the font each time: the framework's glyph cache keeps what
        is drawn often. */
    bool systemOutlineFor (juce::juce_wchar c, juce::Path& path)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (c > 0x10FFFF || isControlCharacter (c) || faceHas (c))
            return false;

        const auto& placement = placementOf (c);
        if (placement.font == nullptr || ! loadGlyph (placement.font, placement.glyphIndex))
            return false;

        juce::Path outline;
        OutlineBuilder builder { outline, scaleFor (placement.font) };
        const FT_Outline_Funcs steps { &OutlineBuilder::moveTo, &OutlineBuilder::lineTo, &OutlineBuilder::conicTo,
                                       &OutlineBuilder::cubicTo, 0, 0 };
        if (FT_Outline_Decompose (&placement.font->glyph->outline, &steps, &builder) != 0)
            return false;
        if (builder.inSubPath)
            outline.closeSubPath();
        outline.setUsingNonZeroWinding ((placement.font->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) == 0);
        path.swapWithPath (outline);
        return true;
    }

private:
    /** Which installed font draws a character, and how far it moves the pen. */
    struct Placement
    {
        juce::juce_wchar character = 0;
        FT_Face font = nullptr;  // none: no installed font has the character
        FT_UInt glyphIndex = 0;
        float advance = 0.0f;
    };

    bool takeOwnFace()
    {
        if (ownFace->units_per_EM == 0 || ownFace->ascender == ownFace->descender)
            return false;
        // The face's em in the framework's units, in which its ascent plus descent is 1.
        emSize = static_cast<float> (ownFace->units_per_EM) / static_cast<float> (ownFace->ascender - ownFace->descender);
        placements.reserve (placementsKept);
        return true;
    }

    bool faceHas (juce::juce_wchar c) const { return FT_Get_Char_Index (ownFace.get(), c) != 0; }

    float scaleFor (FT_Face installed) const { return emSize / static_cast<float> (installed->units_per_EM); }

    static bool loadGlyph (FT_Face font, FT_UInt index)
    {
        return FT_Load_Glyph (font, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) == 0
               && font->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    }

    Drawing drawingOf (juce::juce_wchar c)
    {
        if (faceHas (c))
            return { static_cast<int> (c) };

        if (! isControlCharacter (c))
            if (const auto& placement = placementOf (c); placement.font != nullptr)
                return { firstSystemGlyph + static_cast<int> (c), placement.advance };

        return { static_cast<int> (missingCharacter) };
    }

    /** Remembered for the characters drawn most recently, found again for the others. */
    const Placement& placementOf (juce::juce_wchar c)
    {
        if (const auto known = placements.find (c); known != placements.end())
        {
            recentFirst.splice (recentFirst.begin(), recentFirst, known->second);
            return *known->second;
        }

        if (recentFirst.size() < placementsKept)
        {
            recentFirst.emplace_front();
        }
        else
        {
            placements.erase (recentFirst.back().character);
            recentFirst.splice (recentFirst.begin(), recentFirst, std::prev (recentFirst.end()));
        }

        recentFirst.front() = findPlacement (c);
        placements.emplace (c, recentFirst.begin());
        return recentFirst.front();
    }

    Placement findPlacement (juce::juce_wchar c)
    {
        const auto* fonts = sortedCandidates();
        for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i)
        {
            auto* font = fonts->fonts[i];
            FcCharSet* characters = nullptr;
            FcBool outline = FcFalse;
            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch
                || ! FcCharSetHasChar (characters, c)
                || (FcPatternGetBool (font, FC_OUTLINE, 0, &outline) == FcResultMatch && ! outline))
                continue;

            auto* installed = systemFace (font);
            if (installed == nullptr)
                continue;

            const auto index = FT_Get_Char_Index (installed, c);
            if (index == 0 || ! loadGlyph (installed, index))
                continue;

            return { c, installed, index, static_cast<float> (installed->glyph->metrics.horiAdvance) * scaleFor (installed) };
        }

        return { c };
    }

    /** The installed sans-serif fonts of this weight and slant, best first, each kept only
        if it has a character that none before it has. Asked once, when first needed. */
    const FcFontSet* sortedCandidates()
    {
        if (! candidatesSorted)
        {
            candidatesSorted = true;
            const FontPattern pattern (FcNameParse (reinterpret_cast<const FcChar8*> ("sans-serif")));
            FcPatternAddInteger (pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger (pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
            FcDefaultSubstitute (pattern.get());
            FcResult result = FcResultNoMatch;
            candidates.reset (FcFontSort (nullptr, pattern.get(), FcTrue, nullptr, &result));
        }
        return candidates.get();
    }

    FT_Face systemFace (FcPattern* font)
    {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
            return nullptr;
        FcPatternGetInteger (font, FC_INDEX, 0, &index);

        const auto key = std::make_pair (std::string (reinterpret_cast<const char*> (file)), index);
        auto known = systemFaces.find (key);
        if (known == systemFaces.end())
        {
            FT_Face made = nullptr;
            FreeTypeFace opened;
            if (FT_New_Face (library.get(), key.first.c_str(), key.second, &made) == 0)
                opened.reset (made);
            if (opened != nullptr && opened->units_per_EM == 0)
                opened.reset();
            known = systemFaces.emplace (key, std::move (opened)).first;
        }
        return known->second.get();
    }

    const bool bold, italic;
    FreeTypeLibrary library;  // before the faces: they go first
    FreeTypeFace ownFace;
    float emSize = 1.0f;

    // Filled as characters are first drawn; the framework may lay text out on any
    // thread, and FreeType's faces are not to be used by two at once. The installed
    // faces are as many as the installed fonts; the placements, placementsKept.
    std::mutex mutex;
    bool candidatesSorted = false;
    FontSet candidates;
    std::map<std::pair<std::string, int>, FreeTypeFace> systemFaces;  // null: not readable
    std::list<Placement> recentFirst;
    std::unordered_map<juce::juce_wchar, std::list<Placement>::iterator> placements;
};

//==============================================================================
namespace
{
bool isBoldStyle (const juce::String& style) { return style.containsIgnoreCase ("Bold"); }

bool isItalicStyle (const juce::String& style)
{
    return style.containsIgnoreCase ("Italic") || style.containsIgnoreCase ("Oblique");
}
} // namespace

juce::Typeface::Ptr FallbackTypeface::fromFontData (const void* data, size_t size)
{
    auto face = juce::Typeface::createSystemTypefaceFor (data, size);
    auto coverage = std::make_unique<Coverage> (isBoldStyle (face->getStyle()), isItalicStyle (face->getStyle()));
    if (! coverage->openFace (data, size))
        coverage.reset();
    return new FallbackTypeface (face, std::move (coverage));
}

juce::Typeface::Ptr FallbackTypeface::forSystemFont (const juce::Font& font)
{
    auto face = juce::Font::getDefaultTypefaceForFont (font);
    auto coverage = std::make_unique<Coverage> (isBoldStyle (face->getStyle()), isItalicStyle (face->getStyle()));
    if (! coverage->openInstalledFace (face->getName(), face->getStyle()))
        coverage.reset();
    return new FallbackTypeface (face, std::move (coverage));
}

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr f, std::unique_ptr<Coverage> c)
    : juce::Typeface (f->getName(), f->getStyle()),
      face (std::move (f)),
      coverage (std::move (c))
{
}

FallbackTypeface::~FallbackTypeface() = default;

float FallbackTypeface::getAscent() const { return face->getAscent(); }
float FallbackTypeface::getDescent() const { return face->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return face->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const { return face->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (coverage == nullptr)
        return face->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    getGlyphPositions (text, glyphs, xOffsets);
    return xOffsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (coverage == nullptr)
    {
        face->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    const auto drawings = coverage->drawingsOf (text);
    xOffsets.add (0.0f);
    float x = 0.0f;
    std::vector<juce::juce_wchar> run;

    for (auto d = drawings.begin(); d != drawings.end();)
    {
        // The face lays out its own runs whole, with its kerning.
        run.clear();
        for (; d != drawings.end() && ! isSystemGlyph (d->glyph); ++d)
            run.push_back (static_cast<juce::juce_wchar> (d->glyph));

        if (! run.empty())
        {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            face->getGlyphPositions (juce::String (juce::CharPointer_UTF32 (run.data()), run.size()), runGlyphs, runOffsets);
            glyphs.addArray (runGlyphs);
            for (int i = 1; i < runOffsets.size(); ++i)
                xOffsets.add (x + runOffsets[i]);
            x += runOffsets.getLast();
        }

        if (d != drawings.end())
        {
            glyphs.add (d->glyph);
            x += d->systemAdvance;
            xOffsets.add (x);
            ++d;
        }
    }
}

int FallbackTypeface::faceGlyphFor (int glyphNumber) const
{
    return coverage != nullptr ? coverage->faceGlyphFor (glyphNumber) : glyphNumber;
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! isSystemGlyph (glyphNumber))
        return face->getOutlineForGlyph (faceGlyphFor (glyphNumber), path);

    return coverage != nullptr && coverage->systemOutlineFor (characterOf (glyphNumber), path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    if (! isSystemGlyph (glyphNumber))
        return face->getEdgeTableForGlyph (faceGlyphFor (glyphNumber), transform, fontHeight);

    juce::Path outline;
    if (! getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return nullptr;

    // As the framework's own faces make theirs, unhinted.
    return new juce::EdgeTable (outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0),
                                outline, transform);
}
} // namespace Zundo
