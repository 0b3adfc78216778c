#include <benchmark/benchmark.h>

#include "EmbeddedResources.h"
#include "GlyphDrawing.h"
#include "LookAndFeel_Zundo.h"

#include <memory>
#include <utility>

// What letters from installed fonts cost: the look-and-feel's making (each instance's)
// against the bare embedded faces, the layout and drawing of a name that the embedded
// face covers and of one it does not, against the bare face, and the memory that a
// typeface keeps after drawing many distinct characters.

namespace
{
using quorvel::test::distinctName;
using quorvel::test::drawAsTheFrameworkDoes;
using quorvel::test::heapInUse;

void makeLookAndFeel (benchmark::State& state)
{
    for (auto _ : state)
    {
        Zundo::LookAndFeel_Zundo lookAndFeel;
        benchmark::DoNotOptimize (lookAndFeel.assistantTypeface.get());
    }
}
BENCHMARK (makeLookAndFeel)->Unit (benchmark::kMicrosecond);

void makeBareEmbeddedFaces (benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& [data, size] : { std::pair (Zundo::temp4, Zundo::temp4Size), std::pair (Zundo::temp2, Zundo::temp2Size),
                                          std::pair (Zundo::temp5, Zundo::temp5Size) })
            benchmark::DoNotOptimize (juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size)).get());
}
BENCHMARK (makeBareEmbeddedFaces)->Unit (benchmark::kMicrosecond);

// 0: Latin, all in the embedded face; 1: Chinese and Japanese, none of it.
const char* const names[] = { "Evening Session - Rehearsal Mix 2.ptx",
                              "\xe5\xa4\x9c\xe3\x81\xae\xe9\x8c\xb2\xe9\x9f\xb3 \xe6\xb7\xb7\xe9\x9f\xb3 \xe7\xac\xac\xe4\xba\x8c\xe7\x89\x88.ptx" };

void layOutName (benchmark::State& state, juce::Typeface::Ptr typeface)
{
    juce::Font font (typeface);
    font.setHeight (16.0f);
    const auto name = juce::String::fromUTF8 (names[state.range (0)]);
    for (auto _ : state)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, name, 0.0f, 0.0f);
        benchmark::DoNotOptimize (glyphs.getNumGlyphs());
    }
}

void layOutNameWithFallback (benchmark::State& state)
{
    Zundo::LookAndFeel_Zundo lookAndFeel;
    layOutName (state, lookAndFeel.assistantTypeface);
}
BENCHMARK (layOutNameWithFallback)->Arg (0)->Arg (1);

// The first name in another script that an instance draws: the installed fonts are
// ranked, and the ones that have its letters opened.
void layOutTheFirstNameInAnotherScript (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto lookAndFeel = std::make_unique<Zundo::LookAndFeel_Zundo>();
        juce::Font font (lookAndFeel->assistantTypeface);
        state.ResumeTiming();

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::fromUTF8 (names[1]), 0.0f, 0.0f);
        benchmark::DoNotOptimize (glyphs.getNumGlyphs());

        state.PauseTiming();
        lookAndFeel.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (layOutTheFirstNameInAnotherScript)->Unit (benchmark::kMillisecond)->Iterations (20);

void layOutNameInTheBareFace (benchmark::State& state)
{
    layOutName (state, juce::Typeface::createSystemTypefaceFor (Zundo::temp2, static_cast<size_t> (Zundo::temp2Size)));
}
BENCHMARK (layOutNameInTheBareFace)->Arg (0)->Arg (1);

// A name drawn again, as a list or a label repaints it: its glyphs are in the
// framework's glyph cache.
void drawName (benchmark::State& state)
{
    Zundo::LookAndFeel_Zundo lookAndFeel;
    juce::Font font (lookAndFeel.assistantTypeface);
    font.setHeight (16.0f);
    const auto name = juce::String::fromUTF8 (names[state.range (0)]);
    juce::Image image (juce::Image::ARGB, 400, 24, true);
    juce::Graphics g (image);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    for (auto _ : state)
    {
        g.drawSingleLineText (name, 0, 18);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (drawName)->Arg (0)->Arg (1);

// Distinct characters that the embedded face lacks, drawn as names of ten: what the
// typeface keeps afterwards, on top of what the first such name made it open. First
// argument 0: characters an installed font has (Chinese); 1: characters none has
// (private use). Second: how many; the heap should not grow with it.
void drawDistinctCharacters (benchmark::State& state)
{
    constexpr int nameLength = 10;
    const auto characters = static_cast<int> (state.range (1));
    const juce::juce_wchar first = state.range (0) == 0 ? 0x4E00 : 0xF0000;
    const juce::juce_wchar warmUp = state.range (0) == 0 ? 0xAC00 : 0xFF000;  // Korean; private use
    size_t growth = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto lookAndFeel = std::make_unique<Zundo::LookAndFeel_Zundo>();
        auto& typeface = *lookAndFeel->assistantTypeface;
        drawAsTheFrameworkDoes (typeface, distinctName (warmUp, nameLength));
        const auto before = heapInUse();
        state.ResumeTiming();

        for (int i = 0; i < characters; i += nameLength)
            drawAsTheFrameworkDoes (typeface, distinctName (first + static_cast<juce::juce_wchar> (i), nameLength));

        state.PauseTiming();
        growth = heapInUse() - before;
        lookAndFeel.reset();
        state.ResumeTiming();
    }

    state.counters["heap_growth_kB"] = benchmark::Counter (static_cast<double> (growth) / 1024.0);
    state.counters["per_character_us"] = benchmark::Counter (characters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (drawDistinctCharacters)
    ->ArgsProduct ({ { 0, 1 }, { 1000, 20000 } })
    ->ArgNames ({ "noFontHasThem", "characters" })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace
