/*
 * Ties one host view to the instance passed to Initialize, which must come first, and builds that
 * instance's editor on demand. GetViewSize reports the editor's size and fails until
 * CreateViewContents has made one.
 */
#include "JuceAAX_GUI.h"

#include "JuceAAX_Processor.h"

namespace AAXClasses
{
JuceAAX_GUI::JuceAAX_GUI() = default;

JuceAAX_GUI::~JuceAAX_GUI() = default;

AAX_IEffectGUI* JuceAAX_GUI::Create()
{
    return new JuceAAX_GUI();
}

AAX_Result JuceAAX_GUI::Initialize (AAX_IEffectParameters* effect)
{
    // A parameters object of any other class casts to null, so the later calls fail with
    // AAX_ERROR_NULL_OBJECT.
    instance = dynamic_cast<JuceAAX_Processor*> (effect);
    return instance != nullptr ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result JuceAAX_GUI::CreateViewContents()
{
    // Repeated calls keep the editor this view already owns.
    if (editor != nullptr)
        return AAX_SUCCESS;

    if (instance == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    auto& processor = instance->getPluginInstance();

    // The processor has one editor at a time; while another view owns it, this view
    // must not take it over.
    if (processor.getActiveEditor() != nullptr)
        return AAX_ERROR_INVALID_ARGUMENT;

    // No editor is active at this point, so the processor builds a new one, which this view then
    // owns.
    editor.reset (processor.createEditorIfNeeded());
    return editor != nullptr ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
}

AAX_Result JuceAAX_GUI::GetViewSize (int32_t* width, int32_t* height) const
{
    if (width == nullptr || height == nullptr || editor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *width = editor->getWidth();
    *height = editor->getHeight();
    return AAX_SUCCESS;
}
} // namespace AAXClasses
