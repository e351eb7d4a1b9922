// Materials and shaders as data: type ids, parameters, links, channels with their shaders and
// the reflectance layers of the standard material.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "host/BaseBitmap.h"
#include "host/BaseList2D.h"
#include "host/Ids.h"
#include "host/NodeGraph.h"
#include "host/Render.h"

namespace host {

// Parameters of the host's colour shader.
constexpr Int32 COLORSHADER_COLOR = 1000;

// A shader; shaders may hold child shaders (layers, inputs). Rendering: InitRender once, then
// Sample from any number of threads at once, then FreeRender.
class BaseShader : public BaseList2D {
public:
    explicit BaseShader(Int32 type, const String& name = {}) : BaseList2D(type, name) {}

    virtual INITRENDERRESULT InitRender(const InitRenderStruct& irs);
    // The shader's colour at the sample, without colour-space transformation. A colour shader
    // gives its colour (COLORSHADER_COLOR); shaders the stand-in does not render give black.
    virtual Vector Sample(ChannelData* cd);
    virtual void FreeRender();
    BaseShader* GetNext() const { return static_cast<BaseShader*>(NextNode()); }
    BaseShader* GetDown() const { return static_cast<BaseShader*>(DownNode()); }
    BaseShader* GetUp() const { return static_cast<BaseShader*>(UpNode()); }
    template <typename T>
    T* InsertShader(std::unique_ptr<T> child) {
        T* raw = child.get();
        Children().Append(std::move(child));
        return raw;
    }
};

// A branch of a material: its name and the first node of its list.
struct BranchInfo {
    String name;
    BaseList2D* head = nullptr;
};

// Channel numbers of the standard material.
constexpr Int32 CHANNEL_COLOR = 0;
constexpr Int32 CHANNEL_LUMINANCE = 1;
constexpr Int32 CHANNEL_TRANSPARENCY = 2;
constexpr Int32 CHANNEL_REFLECTION = 3;
constexpr Int32 CHANNEL_BUMP = 6;
constexpr Int32 CHANNEL_ALPHA = 7;
constexpr Int32 CHANNEL_NORMAL = 13;

class BaseMaterial : public BaseList2D {
public:
    explicit BaseMaterial(Int32 type = Mmaterial, const String& name = {})
        : BaseList2D(type, name) {
        SetFamily(Mbase);
    }

    BaseMaterial* GetNext() const { return static_cast<BaseMaterial*>(NextNode()); }
    BaseMaterial* GetPred() const { return static_cast<BaseMaterial*>(PredNode()); }

    // Shaders owned by the material (channel shaders and the shaders that links point to).
    BaseShader* GetFirstShader() const { return static_cast<BaseShader*>(DownNode()); }
    template <typename T>
    T* InsertShader(std::unique_ptr<T> shader) {
        T* raw = shader.get();
        Children().Append(std::move(shader));
        SetDirty(DIRTYFLAGS_DATA);
        return raw;
    }

    // Channels: on or off, and the shader that drives the channel (none when empty).
    bool GetChannelState(Int32 channel) const;
    void SetChannelState(Int32 channel, bool on);
    BaseShader* GetChannelShader(Int32 channel) const;
    void SetChannelShader(Int32 channel, const BaseShader* shader);
    const std::map<Int32, bool>& ChannelStates() const { return channelStates_; }
    const std::map<Int32, BaseLink>& ChannelShaders() const { return channelShaders_; }

    // Reflectance layers: each layer has a data id; its values are parameters at that id plus
    // a fixed offset.
    Int32 GetReflectionLayerCount() const { return static_cast<Int32>(layers_.size()); }
    // The data id of a layer; 0 for an index out of range.
    Int32 GetReflectionLayerDataId(Int32 index) const;
    // Adds a layer and returns its data id.
    Int32 AddReflectionLayer();
    const std::vector<Int32>& ReflectionLayers() const { return layers_; }
    void SetReflectionLayers(std::vector<Int32> dataIds) { layers_ = std::move(dataIds); }

    // Branches (classic node graphs, for one): fills out with at most max branches in order and
    // returns their number.
    Int32 GetBranchInfo(BranchInfo* out, Int32 max) const;
    // Adds a branch; its nodes go into the returned list.
    NodeList& AddBranch(const String& name);

    // The material's preview picture, made on first use (flags: 0).
    BaseBitmap* GetPreview(Int32 flags);

    // The node graph of a node space; nullptr when the material has none there.
    NodeGraph* GetNodeGraph(const String& spaceId) const;
    // Gives the material its graph (not null) of a node space, replacing one it had there.
    NodeGraph& SetNodeGraph(const String& spaceId, std::unique_ptr<NodeGraph> graph);

private:
    struct Branch {
        String name;
        std::unique_ptr<NodeList> nodes;
    };

    std::map<Int32, bool> channelStates_;
    std::map<Int32, BaseLink> channelShaders_;
    std::vector<Int32> layers_;
    std::vector<Branch> branches_;
    std::map<String, std::unique_ptr<NodeGraph>> graphs_;
    std::unique_ptr<BaseBitmap> preview_;
};

// Data id of the first reflectance layer; each further layer starts this many ids later.
constexpr Int32 REFLECTION_LAYER_FIRST_ID = 526336;
constexpr Int32 REFLECTION_LAYER_STRIDE = 512;

}  // namespace host
