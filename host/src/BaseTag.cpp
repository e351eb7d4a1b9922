// Tags and polygon selections.
#include "host/BaseTag.h"

#include "host/BaseMaterial.h"
#include "host/BaseObject.h"

namespace host {

// Casts the tag's up node without checking its type. The result is null when the tag is not
// attached.
BaseObject* BaseTag::GetObject() const {
    return static_cast<BaseObject*>(UpNode());
}

BaseDocument* BaseTag::GetDocument() const {
    return GetObject() ? GetObject()->GetDocument() : nullptr;
}

TextureTag::TextureTag(const String& name) : BaseTag(Ttexture, name) {
    StoreParameter(TEXTURETAG_OFFSET_U, GeData(0.0));
    StoreParameter(TEXTURETAG_OFFSET_V, GeData(0.0));
    StoreParameter(TEXTURETAG_LENGTH_U, GeData(1.0));
    StoreParameter(TEXTURETAG_LENGTH_V, GeData(1.0));
    StoreParameter(TEXTURETAG_RESTRICTION, GeData(String()));
    StoreParameter(TEXTURETAG_MATERIAL, GeData(BaseLink()));
}

// Returns null when the link does not resolve to a material.
BaseMaterial* TextureTag::GetMaterial() const {
    return dynamic_cast<BaseMaterial*>(GetParameterData(TEXTURETAG_MATERIAL).GetLink());
}

void TextureTag::SetMaterial(const BaseMaterial* material) {
    SetParameter(TEXTURETAG_MATERIAL, GeData(BaseLink(material)));
}

// An out-of-range polygon gives a default CornerData.
CornerData CornerTag::Get(Int32 polygon) const {
    if (polygon < 0 || polygon >= GetDataCount())
        return {};
    return corners_[static_cast<size_t>(polygon)];
}

// The range is inclusive at both ends. When first > last, nothing is added.
void BaseSelect::SelectRange(Int32 first, Int32 last) {
    for (Int32 i = first; i <= last; ++i)
        indices_.insert(i);
}

// Each index that is one past the previous run's end, in the order indices_ yields them, extends
// that run. For example, 1, 2, 3, 7 gives [1,3] and [7,7].
std::vector<BaseSelect::Range> BaseSelect::GetRanges() const {
    std::vector<Range> ranges;
    for (Int32 index : indices_) {
        if (!ranges.empty() && ranges.back().last + 1 == index) {
            ranges.back().last = index;
        } else {
            ranges.push_back({index, index});
        }
    }
    return ranges;
}

}  // namespace host
