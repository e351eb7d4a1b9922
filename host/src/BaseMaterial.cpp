// Materials: channels, reflectance layers and the preview; the render operations of shaders.
#include "host/BaseMaterial.h"

namespace host {
namespace {

constexpr Int32 PreviewSize = 64;

}  // namespace

bool BaseMaterial::GetChannelState(Int32 channel) const {
    // A channel that was never set reads as off.
    auto it = channelStates_.find(channel);
    return it != channelStates_.end() && it->second;
}

void BaseMaterial::SetChannelState(Int32 channel, bool on) {
    channelStates_[channel] = on;
    SetDirty(DIRTYFLAGS_DATA);
}

// Returns null for an unset channel, and for a link that does not resolve to a shader.
BaseShader* BaseMaterial::GetChannelShader(Int32 channel) const {
    auto it = channelShaders_.find(channel);
    return it == channelShaders_.end() ? nullptr : dynamic_cast<BaseShader*>(it->second.GetLink());
}

void BaseMaterial::SetChannelShader(Int32 channel, const BaseShader* shader) {
    channelShaders_[channel] = BaseLink(shader);
    SetDirty(DIRTYFLAGS_DATA);
}

// An index out of range gives 0.
Int32 BaseMaterial::GetReflectionLayerDataId(Int32 index) const {
    if (index < 0 || index >= GetReflectionLayerCount())
        return 0;
    return layers_[static_cast<size_t>(index)];
}

// Layer ids are spaced by stride from the first id, according to the current count. The third
// layer (count 2) gets REFLECTION_LAYER_FIRST_ID + 2 * REFLECTION_LAYER_STRIDE.
Int32 BaseMaterial::AddReflectionLayer() {
    const Int32 id =
        REFLECTION_LAYER_FIRST_ID + GetReflectionLayerCount() * REFLECTION_LAYER_STRIDE;
    layers_.push_back(id);
    SetDirty(DIRTYFLAGS_DATA);
    return id;
}

// Created on the first call at PreviewSize square, then reused. Flags are ignored.
BaseBitmap* BaseMaterial::GetPreview(Int32 /*flags*/) {
    // The host renders previews on its own; the stand-in's is known by its size alone.
    if (!preview_)
        preview_ = std::make_unique<BaseBitmap>(PreviewSize, PreviewSize);
    return preview_.get();
}

INITRENDERRESULT BaseShader::InitRender(const InitRenderStruct& /*irs*/) {
    return INITRENDERRESULT::OK;
}

// Only a color shader returns a color, its COLORSHADER_COLOR parameter. Every other type samples
// as the zero vector.
Vector BaseShader::Sample(ChannelData* /*cd*/) {
    if (GetType() == Xcolor)
        return GetParameterData(COLORSHADER_COLOR).GetVector();
    return {};
}

void BaseShader::FreeRender() {}

}  // namespace host
