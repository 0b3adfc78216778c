#pragma once

#include "QuorvelAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quorvel::test
{
/**
    The plug-in window as a host opens and closes it through the framework's wrappers:
    created with createEditorIfNeeded (so it is the processor's active editor), and
    announced with editorBeingDeleted, under the framework's editor lock, before it is
    deleted.
*/
class HostedEditor
{
public:
    explicit HostedEditor (juce::AudioProcessor& p) : processor (p), editor (p.createEditorIfNeeded()) {}
    ~HostedEditor() { close(); }

    HostedEditor (const HostedEditor&) = delete;
    HostedEditor& operator= (const HostedEditor&) = delete;

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::AudioProcessorEditor* get() const { return editor.get(); }

    juce::Label& currentProjectLabel() const
    {
        return dynamic_cast<QuorvelAudioProcessorEditor&> (*editor).currentProjectLabel;
    }

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace quorvel::test
