// Reading and writing the JSON text form of a document.
#include "host/SceneFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "PngBytes.h"
#include "orvel/platform/RegularFile.h"

namespace host {
namespace {

using Json = nlohmann::ordered_json;

// Deeper object or shader hierarchies are refused: no scene needs them, and each level costs a
// stack frame in the reader and in everything that walks the document afterwards.
constexpr int MaxHierarchyDepth = 1000;
// Each hierarchy level is two JSON levels (an object and its "children" array), plus the few
// around the outermost object.
constexpr int MaxJsonDepth = 2 * MaxHierarchyDepth + 16;
// The text form of the largest scene a test or the runner loads is a few megabytes.
constexpr std::size_t MaxDocumentBytes = std::size_t{1} << 30;

// Everything thrown here is caught in DocumentFromText and becomes the text given back through
// error.
[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error(what);
}

// Typed reads: a value of the wrong type or out of range is a clear error, never a conversion
// with undefined behaviour.
Int32 int32Of(const Json& j, const char* what) {
    // An integer in range or an unsigned value up to INT32_MAX is accepted. A float is accepted
    // only when it is whole and in range, so 3.0 gives 3, while 3.5 and 3e10 are refused.
    if (j.is_number_integer()) {
        const auto value = j.get<std::int64_t>();
        if (value >= INT32_MIN && value <= INT32_MAX)
            return static_cast<Int32>(value);
    } else if (j.is_number_unsigned()) {
        if (j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX))
            return static_cast<Int32>(j.get<std::uint64_t>());
    } else if (j.is_number_float()) {
        const double value = j.get<double>();
        if (value >= INT32_MIN && value <= INT32_MAX && value == std::trunc(value))
            return static_cast<Int32>(value);
    }
    malformed(std::string(what) + " is not a 32-bit integer: " + j.dump());
}

// Negative integers are refused, and so are floats, even whole ones.
UInt64 uint64Of(const Json& j, const char* what) {
    if (j.is_number_unsigned())
        return j.get<std::uint64_t>();
    if (j.is_number_integer() && j.get<std::int64_t>() >= 0)
        return static_cast<UInt64>(j.get<std::int64_t>());
    malformed(std::string(what) + " is not an unsigned integer: " + j.dump());
}

// Any JSON number is accepted, and an integer is read as a Float.
Float floatOf(const Json& j, const char* what) {
    if (!j.is_number())
        malformed(std::string(what) + " is not a number: " + j.dump());
    return j.get<Float>();
}

bool boolOf(const Json& j, const char* what) {
    if (!j.is_boolean())
        malformed(std::string(what) + " is not true or false: " + j.dump());
    return j.get<bool>();
}

// Returns a reference into j, valid only while that JSON value lives.
const std::string& textOf(const Json& j, const char* what) {
    if (!j.is_string())
        malformed(std::string(what) + " is not a text: " + j.dump());
    return j.get_ref<const std::string&>();
}

const Json& objectOf(const Json& j, const char* what) {
    if (!j.is_object())
        malformed(std::string(what) + " is not an object");
    return j;
}

// A member of a JSON object by reference (never copied: a copy of "children" at every level
// makes deep files quadratic); an empty array or object when it is absent.
const Json& arrayMember(const Json& j, const char* key) {
    static const Json empty = Json::array();
    // The key is passed as the label for the error when j itself is not an object. An absent
    // member gives the shared static empty array, which every caller reads but never changes.
    const auto it = objectOf(j, key).find(key);
    if (it == j.end())
        return empty;
    if (!it->is_array())
        malformed(std::string("\"") + key + "\" is not an array");
    return *it;
}

const Json& objectMember(const Json& j, const char* key) {
    static const Json empty = Json::object();
    // An absent member gives the empty object; a present member that is not an object is refused.
    const auto it = objectOf(j, key).find(key);
    if (it == j.end())
        return empty;
    return objectOf(*it, key);
}

// An array of exactly `size` elements.
const Json& arrayOf(const Json& j, std::size_t size, const char* what) {
    if (!j.is_array() || j.size() != size) {
        malformed(std::string(what) + " needs " + std::to_string(size) + " elements: " + j.dump());
    }
    return j;
}

Int32 keyNumber(const std::string& key, const char* what) {
    // The key is parsed as JSON with exceptions off, so "12" gives 12 and "-3" gives -3. Text that
    // is not a number parses to a discarded value, which int32Of then refuses.
    return int32Of(Json::parse(key, nullptr, false), what);
}

// Gives 16 upper-case hexadecimal digits with leading zeros, so 255 becomes "00000000000000FF".
// guidValue reads this form back.
std::string guidText(UInt64 guid) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(guid));
    return text;
}

UInt64 guidValue(const Json& j) {
    // A value that is not a string is read as empty text and so is refused. The length check keeps
    // stoull from overflowing: 16 digits are at most 64 bits.
    const std::string& text = j.is_string() ? j.get_ref<const std::string&>() : std::string();
    if (text.empty() || text.size() > 16 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        malformed("a GUID is not 1 to 16 hexadecimal digits: " + j.dump());
    }
    return std::stoull(text, nullptr, 16);
}

// Each byte becomes two upper-case digits, high nibble first, so the byte 0x3C becomes "3C".
std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Odd lengths and non-hex characters are refused. Each pair of digits gives one byte, and empty
// text gives no bytes.
std::string bytesFromHex(const std::string& text) {
    if (text.size() % 2 != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::runtime_error("not a hexadecimal byte text");
    }
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Json vec(const Vector& v) {
    return Json::array({v.x, v.y, v.z});
}
Vector vecFrom(const Json& j) {
    arrayOf(j, 3, "a vector");
    return {floatOf(j[0], "a vector component"), floatOf(j[1], "a vector component"),
            floatOf(j[2], "a vector component")};
}

// The 12 numbers are the offset followed by v1, v2 and v3, each as x, y, z. matrixFrom reads them
// back in the same order, so the first three numbers are always the offset.
Json matrixJson(const Matrix& m) {
    Json j = Json::array();
    for (const Vector* v : {&m.off, &m.v1, &m.v2, &m.v3}) {
        for (Float c : {v->x, v->y, v->z})
            j.push_back(c);
    }
    return j;
}

Matrix matrixFrom(const Json& j) {
    arrayOf(j, 12, "a matrix");
    auto at = [&](size_t i) { return floatOf(j[i], "a matrix element"); };
    return {{at(0), at(1), at(2)},
            {at(3), at(4), at(5)},
            {at(6), at(7), at(8)},
            {at(9), at(10), at(11)}};
}

// writeNode indexes this table with the integer value of a GeData's DataType, so the order must
// follow that enum. The names are the same texts Reader::value accepts.
const char* const kTypeNames[] = {"none",     "int",  "bool", "float",     "vector", "string",
                                  "filename", "link", "time", "unitscale", "matrix"};

// Each value is written in the shape Reader::value reads back for the same type name.
Json valueJson(const GeData& d) {
    switch (d.GetType()) {
        case DataType::Nil:
            return nullptr;
        case DataType::Integer:
            return d.GetInt32();
        case DataType::Boolean:
            return d.GetBool();
        case DataType::Real:
            return d.GetFloat();
        case DataType::Vec:
            return vec(d.GetVector());
        case DataType::Text:
            return d.GetString().ToUtf8();
        case DataType::File:
            return d.GetFilename().GetString().ToUtf8();
        case DataType::Link: {
            const BaseLink* link = d.GetBaseLink();
            // GetBaseLink is not null here because the type is Link. An unset link is written as
            // null.
            if (!link->IsSet())
                return nullptr;
            // A link to a live target writes that target's current GUID. Any other set link writes
            // its stored GUID, so a missing target survives a save and a reload.
            return guidText(link->GetLink() ? link->GetLink()->GetGUID() : link->GetTargetGuid());
        }
        case DataType::Time:
            return Json::array({d.GetTime().GetNumerator(), d.GetTime().GetDenominator()});
        case DataType::UnitScale:
            return Json{{"scale", d.GetUnitScale().scale},
                        {"unit", static_cast<Int32>(d.GetUnitScale().unit)}};
        case DataType::Mat:
            return matrixJson(d.GetMatrix());
    }
    return nullptr;
}

// A hand-written file may give only the matrix or only the angles.
void placeObject(const Json& j, BaseObject& op) {
    // A matrix with angles, a matrix alone and angles alone each go to their own setter. With
    // neither, the object keeps its default placement.
    if (j.contains("matrix") && j.contains("rotation")) {
        op.SetMl(matrixFrom(j.at("matrix")), vecFrom(j.at("rotation")));
    } else if (j.contains("matrix")) {
        op.SetMl(matrixFrom(j.at("matrix")));
    } else if (j.contains("rotation")) {
        op.SetRelRot(vecFrom(j.at("rotation")));
    }
}

// Links are collected while reading and resolved once every node exists.
struct PendingLink {
    BaseList2D* node;
    DescID id;
    Int32 containerId;  // used when id has depth 0
    UInt64 guid;
    // When set, the link names a shader for one of this material's channels.
    BaseMaterial* channelOwner = nullptr;
    Int32 channel = 0;
    // When set, the link names this view's scene camera. resolve checks view first, then
    // channelOwner, then the DescID depth.
    BaseDraw* view = nullptr;
};

// Reading happens in two passes: node records every node under its GUID, and resolve fills in the
// links once the whole document exists.
struct Reader {
    // A later node with the same GUID replaces an earlier one here, so links go to the last node
    // read with that GUID.
    std::unordered_map<UInt64, BaseList2D*> byGuid;
    std::vector<PendingLink> links;

    // The type text is one of the names in kTypeNames; any other is refused. A link is first
    // stored as Broken with its GUID and queued, so resolve can replace it with the real target.
    GeData value(const Json& j, const std::string& type, BaseList2D* node, const DescID& id,
                 Int32 containerId) {
        if (type == "int")
            return GeData(int32Of(j, "an int value"));
        if (type == "bool")
            return GeData(boolOf(j, "a bool value"));
        if (type == "float")
            return GeData(floatOf(j, "a float value"));
        if (type == "vector")
            return GeData(vecFrom(j));
        if (type == "string")
            return GeData(String(textOf(j, "a string value")));
        if (type == "filename")
            return GeData(Filename(String(textOf(j, "a filename value"))));
        if (type == "time") {
            arrayOf(j, 2, "a time");
            // The two numbers become the time's numerator and denominator, the same order
            // valueJson writes.
            return GeData(BaseTime(floatOf(j[0], "a time"), floatOf(j[1], "a time")));
        }
        if (type == "unitscale") {
            objectOf(j, "a unit scale");
            return GeData(UnitScaleData{floatOf(j.at("scale"), "a unit scale"),
                                        static_cast<Unit>(int32Of(j.at("unit"), "a unit"))});
        }
        if (type == "matrix")
            return GeData(matrixFrom(j));
        if (type == "link") {
            // A null link value gives an unset link and nothing is queued for it.
            if (j.is_null())
                return GeData(BaseLink());
            links.push_back({node, id, containerId, guidValue(j)});
            return GeData(BaseLink::Broken(guidValue(j)));
        }
        if (type == "none")
            return GeData();
        throw std::runtime_error("unknown value type \"" + type + "\"");
    }

    // A bare number gives one level with dtype 0. An array gives one or two levels, and the
    // optional "dtypes" must hold exactly two numbers. For example, id [5,2] with dtypes [0,7]
    // gives DescLevel(5,0) followed by DescLevel(2,7).
    static DescID paramId(const Json& p) {
        const Json& ids = p.at("id");
        if (ids.is_number())
            return DescID(int32Of(ids, "a parameter id"));
        if (!ids.is_array() || ids.empty() || ids.size() > 2)
            malformed("a parameter id needs one or two numbers: " + ids.dump());
        static const Json noTypes = Json::array({0, 0});
        const Json& dtypes = p.contains("dtypes") ? arrayOf(p.at("dtypes"), 2, "dtypes") : noTypes;
        const DescLevel first(int32Of(ids[0], "a parameter id"),
                              int32Of(dtypes[0], "a parameter dtype"));
        if (ids.size() == 1)
            return DescID(first);
        return DescID(first, DescLevel(int32Of(ids[1], "a parameter id"),
                                       int32Of(dtypes[1], "a parameter dtype")));
    }

    // The name and GUID are both optional.
    void node(const Json& j, BaseList2D& n) {
        objectOf(j, "a node");
        if (j.contains("name"))
            n.SetName(String(textOf(j.at("name"), "\"name\"")));
        if (j.contains("guid"))
            n.SetGUID(guidValue(j.at("guid")));
        // Registration comes after SetGUID, so the key is the file's GUID when one is given, or
        // else the GUID the node already had.
        byGuid[n.GetGUID()] = &n;
        for (const Json& p : arrayMember(j, "params")) {
            objectOf(p, "a parameter");
            const DescID id = paramId(p);
            n.SetParameter(id,
                           value(p.at("value"), textOf(p.at("type"), "a value type"), &n, id, 0));
        }
        // Data entries pass an empty DescID together with their own id, so resolve writes their
        // links back into the container rather than as parameters.
        for (const Json& d : arrayMember(j, "data")) {
            objectOf(d, "a data entry");
            const Int32 id = int32Of(d.at("id"), "a data id");
            n.GetDataInstance().SetData(
                id, value(d.at("value"), textOf(d.at("type"), "a value type"), &n, DescID(), id));
        }
        // Keys are numbers written as text, and values are the hex form produced by hexBytes.
        for (const auto& [key, bytes] : objectMember(j, "uniqueIds").items()) {
            const std::string raw = bytesFromHex(textOf(bytes, "a unique id"));
            n.AddUniqueID(keyNumber(key, "a unique-id key"), raw.data(),
                          static_cast<Int64>(raw.size()));
        }
    }

    std::unique_ptr<BaseShader> shader(const Json& j, int depth = 0) {
        // The depth grows by one for each nested shader, so a chain of MaxHierarchyDepth shaders
        // is refused before it can exhaust the stack.
        if (depth >= MaxHierarchyDepth)
            malformed("shaders nested deeper than " + std::to_string(MaxHierarchyDepth));
        auto s = std::make_unique<BaseShader>(
            int32Of(objectOf(j, "a shader").at("type"), "a shader type"));
        node(j, *s);
        for (const Json& child : arrayMember(j, "children"))
            s->InsertShader(shader(child, depth + 1));
        return s;
    }

    std::unique_ptr<BaseMaterial> material(const Json& j) {
        auto m = std::make_unique<BaseMaterial>(
            int32Of(objectOf(j, "a material").at("type"), "a material type"));
        node(j, *m);
        // Channel keys are numbers written as text.
        for (const auto& [key, on] : objectMember(j, "channels").items()) {
            m->SetChannelState(keyNumber(key, "a channel"), boolOf(on, "a channel state"));
        }
        for (const auto& [key, guid] : objectMember(j, "channelShaders").items()) {
            // A null channel shader means the channel has no shader, and nothing is queued for it.
            if (guid.is_null())
                continue;
            PendingLink link{m.get(), DescID(), 0, guidValue(guid)};
            link.channelOwner = m.get();
            link.channel = keyNumber(key, "a channel");
            links.push_back(link);
        }
        std::vector<Int32> layers;
        for (const Json& layer : arrayMember(j, "layers"))
            layers.push_back(int32Of(layer, "a reflection layer"));
        // The layers replace any the material already had, in file order.
        m->SetReflectionLayers(std::move(layers));
        for (const Json& s : arrayMember(j, "shaders"))
            m->InsertShader(shader(s));
        return m;
    }

    std::unique_ptr<BaseTag> tag(const Json& j) {
        const Int32 type = int32Of(objectOf(j, "a tag").at("type"), "a tag type");
        std::unique_ptr<BaseTag> t;
        // The tag kinds named here carry extra payload in the file; every other type becomes a
        // plain BaseTag with only node data.
        if (type == Ttexture) {
            t = std::make_unique<TextureTag>();
        } else if (type == Tuvw || type == Tnormal) {
            auto corners = std::make_unique<CornerTag>(type);
            std::vector<CornerData> data;
            for (const Json& c : arrayMember(j, "corners")) {
                arrayOf(c, 4, "a polygon's corners");
                data.push_back({vecFrom(c[0]), vecFrom(c[1]), vecFrom(c[2]), vecFrom(c[3])});
            }
            corners->Set(std::move(data));
            t = std::move(corners);
        } else if (type == Tpolygonselection) {
            auto selection = std::make_unique<SelectionTag>();
            for (const Json& i : arrayMember(j, "selection")) {
                const Int32 index = int32Of(i, "a selected index");
                // Negative indices and INT32_MAX are refused before they reach Select.
                if (index < 0 || index == INT32_MAX)
                    malformed("a selected index is out of range: " + i.dump());
                selection->GetBaseSelect()->Select(index);
            }
            t = std::move(selection);
        } else {
            t = std::make_unique<BaseTag>(type);
        }
        node(j, *t);
        return t;
    }

    // A triangle repeats its last index as the fourth corner, so [0,1,2] gives a=0, b=1, c=2, d=2.
    // Every index must lie below pointCount.
    static std::vector<CPolygon> polygonsOf(const Json& j, std::size_t pointCount) {
        std::vector<CPolygon> polygons;
        for (const Json& p : arrayMember(j, "polygons")) {
            if (!p.is_array() || p.size() < 3 || p.size() > 4)
                malformed("a polygon needs 3 or 4 point indices: " + p.dump());
            Int32 corners[4];
            for (std::size_t i = 0; i < 4; ++i) {
                corners[i] = int32Of(p[std::min(i, p.size() - 1)], "a point index");
                if (corners[i] < 0 || static_cast<std::size_t>(corners[i]) >= pointCount)
                    malformed("a point index is out of range: " + p.dump());
            }
            polygons.emplace_back(corners[0], corners[1], corners[2], corners[3]);
        }
        return polygons;
    }

    std::unique_ptr<BaseObject> object(const Json& j,
                                       std::vector<std::pair<UInt64, BaseObject*>>& selected,
                                       int depth = 0) {
        // Caches, deform caches and children all add one level, so they share a single depth
        // limit.
        if (depth >= MaxHierarchyDepth)
            malformed("objects nested deeper than " + std::to_string(MaxHierarchyDepth));
        const Int32 type = int32Of(objectOf(j, "an object").at("type"), "an object type");
        std::unique_ptr<BaseObject> op;
        if (type == Opolygon) {
            auto poly = std::make_unique<PolygonObject>();
            std::vector<Vector> points;
            for (const Json& p : arrayMember(j, "points"))
                points.push_back(vecFrom(p));
            // Points are read before polygons so that every polygon index can be checked against
            // the point count.
            std::vector<CPolygon> polygons = polygonsOf(j, points.size());
            std::vector<Vector> normals;
            for (const Json& n : arrayMember(j, "phongNormals")) {
                normals.push_back(vecFrom(n));
            }
            poly->SetPoints(std::move(points));
            poly->SetPolygons(std::move(polygons));
            poly->SetPhongNormals(std::move(normals));
            op = std::move(poly);
        } else if (type == Ocamera) {
            op = std::make_unique<CameraObject>();
        } else {
            op = std::make_unique<BaseObject>(type);
        }
        node(j, *op);
        placeObject(j, *op);
        if (j.contains("info"))
            op->SetInfo(int32Of(j.at("info"), "\"info\""));
        if (j.contains("control"))
            op->SetControlObject(boolOf(j.at("control"), "\"control\""));
        // The object's saved selection order is kept with it; DocumentFromText sorts by this order
        // once everything is loaded.
        if (j.contains("selected"))
            selected.emplace_back(uint64Of(j.at("selected"), "\"selected\""), op.get());
        for (const Json& t : arrayMember(j, "tags"))
            op->InsertTag(tag(t));
        for (const Json& t : arrayMember(j, "tracks")) {
            const Json& ids = objectOf(t, "a track").at("id");
            if (!ids.is_array() || ids.empty() || ids.size() > 2)
                malformed("a track id needs one or two numbers: " + ids.dump());
            // Track ids carry no dtypes, unlike parameter ids.
            const DescID id = ids.size() == 1 ? DescID(int32Of(ids[0], "a track id"))
                                              : DescID(int32Of(ids[0], "a track id"),
                                                       int32Of(ids[1], "a track id"));
            CCurve* curve = op->AddCTrack(id)->GetCurve();
            // Each key is the time's numerator and denominator, followed by the key's value.
            for (const Json& k : arrayMember(t, "keys")) {
                arrayOf(k, 3, "a key");
                curve->AddKey(BaseTime(floatOf(k[0], "a key time"), floatOf(k[1], "a key time")),
                              floatOf(k[2], "a key value"));
            }
        }
        if (j.contains("cache"))
            op->SetCache(object(j.at("cache"), selected, depth + 1));
        if (j.contains("deformCache"))
            op->SetDeformCache(object(j.at("deformCache"), selected, depth + 1));
        for (const Json& child : arrayMember(j, "children")) {
            op->InsertChild(object(child, selected, depth + 1));
        }
        return op;
    }

    void resolve() {
        for (const PendingLink& p : links) {
            auto it = byGuid.find(p.guid);
            // A GUID with no node read becomes a Broken link that keeps the GUID.
            const BaseLink link =
                it == byGuid.end() ? BaseLink::Broken(p.guid) : BaseLink(it->second);
            if (p.view != nullptr) {
                // The dynamic_cast gives nullptr when the GUID names something that is not an
                // object, or nothing at all.
                p.view->SetSceneCamera(dynamic_cast<BaseObject*>(link.GetLink()));
            } else if (p.channelOwner != nullptr) {
                p.channelOwner->SetChannelShader(p.channel,
                                                 dynamic_cast<BaseShader*>(link.GetLink()));
            } else if (p.id.GetDepth() == 0) {
                p.node->GetDataInstance().SetData(p.containerId, GeData(link));
            } else {
                p.node->SetParameter(p.id, GeData(link));
            }
        }
    }
};

// The type, name and GUID are always written. Params, data and unique ids are written only when
// there are any, matching the reader, which treats an absent member as empty.
void writeNode(Json& j, const BaseList2D& n) {
    j["type"] = n.GetType();
    j["name"] = n.GetName().ToUtf8();
    j["guid"] = guidText(n.GetGUID());
    Json params = Json::array();
    for (const auto& [id, value] : n.StoredParameters()) {
        Json p;
        p["id"] = id.GetDepth() == 1 ? Json::array({id[0].id}) : Json::array({id[0].id, id[1].id});
        // Dtypes are written only when one is nonzero; otherwise paramId's default zeros reproduce
        // them.
        if (id[0].dtype != 0 || (id.GetDepth() == 2 && id[1].dtype != 0)) {
            p["dtypes"] = Json::array({id[0].dtype, id[1].dtype});
        }
        p["type"] = kTypeNames[static_cast<int>(value.GetType())];
        p["value"] = valueJson(value);
        params.push_back(std::move(p));
    }
    if (!params.empty())
        j["params"] = std::move(params);
    Json data = Json::array();
    for (const auto& [id, value] : n.GetDataInstance().Values()) {
        data.push_back({{"id", id},
                        {"type", kTypeNames[static_cast<int>(value.GetType())]},
                        {"value", valueJson(value)}});
    }
    if (!data.empty())
        j["data"] = std::move(data);
    if (!n.UniqueIDs().empty()) {
        Json ids = Json::object();
        for (const auto& [key, bytes] : n.UniqueIDs())
            ids[std::to_string(key)] = hexBytes(bytes);
        j["uniqueIds"] = std::move(ids);
    }
}

// Children are written recursively through GetDown, in sibling order.
Json shaderJson(const BaseShader& s) {
    Json j;
    writeNode(j, s);
    Json children = Json::array();
    for (BaseShader* c : Siblings<BaseShader>(s.GetDown()))
        children.push_back(shaderJson(*c));
    if (!children.empty())
        j["children"] = std::move(children);
    return j;
}

Json tagJson(const BaseTag& t) {
    Json j;
    writeNode(j, t);
    if (auto* corners = dynamic_cast<const CornerTag*>(&t)) {
        Json data = Json::array();
        for (Int32 i = 0; i < corners->GetDataCount(); ++i) {
            const CornerData c = corners->Get(i);
            data.push_back(Json::array({vec(c.a), vec(c.b), vec(c.c), vec(c.d)}));
        }
        j["corners"] = std::move(data);
    } else if (auto* selection = dynamic_cast<const SelectionTag*>(&t)) {
        Json indices = Json::array();
        // Selection ranges are expanded to single indices, so a range from 3 to 5 is written as 3,
        // 4, 5.
        for (const auto& range : selection->GetBaseSelect()->GetRanges()) {
            for (Int32 i = range.first; i <= range.last; ++i)
                indices.push_back(i);
        }
        j["selection"] = std::move(indices);
    }
    return j;
}

Json objectJson(const BaseObject& op, const std::vector<BaseObject*>& selection) {
    Json j;
    writeNode(j, op);
    // The matrix and the angles are both written, so placeObject takes the branch that sets both
    // together.
    j["matrix"] = matrixJson(op.GetMl());
    j["rotation"] = vec(op.GetRelRot());
    if (op.GetInfo() != 0)
        j["info"] = op.GetInfo();
    if (op.IsControlObject())
        j["control"] = true;
    // The stored number is the object's 1-based position in the selection. The selection is
    // scanned once for every object written.
    for (size_t i = 0; i < selection.size(); ++i) {
        if (selection[i] == &op)
            j["selected"] = i + 1;
    }
    if (auto* poly = dynamic_cast<const PolygonObject*>(&op)) {
        Json points = Json::array();
        for (const Vector& p : poly->Points())
            points.push_back(vec(p));
        Json polygons = Json::array();
        for (const CPolygon& p : poly->Polygons())
            polygons.push_back({p.a, p.b, p.c, p.d});
        j["points"] = std::move(points);
        j["polygons"] = std::move(polygons);
        if (!poly->GetPhongNormals().empty()) {
            Json normals = Json::array();
            for (const Vector& n : poly->GetPhongNormals())
                normals.push_back(vec(n));
            j["phongNormals"] = std::move(normals);
        }
    }
    Json tags = Json::array();
    for (BaseTag* t : Siblings<BaseTag>(op.GetFirstTag()))
        tags.push_back(tagJson(*t));
    if (!tags.empty())
        j["tags"] = std::move(tags);
    Json tracks = Json::array();
    for (CTrack* t : Siblings<CTrack>(op.GetFirstCTrack())) {
        const DescID& id = t->GetDescriptionID();
        Json keys = Json::array();
        for (Int32 k = 0; k < t->GetCurve()->GetKeyCount(); ++k) {
            const CKey* key = t->GetCurve()->GetKey(k);
            keys.push_back({key->time.GetNumerator(), key->time.GetDenominator(), key->value});
        }
        tracks.push_back({{"id", id.GetDepth() == 1 ? Json::array({id[0].id})
                                                    : Json::array({id[0].id, id[1].id})},
                          {"keys", std::move(keys)}});
    }
    if (!tracks.empty())
        j["tracks"] = std::move(tracks);
    if (op.GetCache())
        j["cache"] = objectJson(*op.GetCache(), selection);
    if (op.GetDeformCache())
        j["deformCache"] = objectJson(*op.GetDeformCache(), selection);
    Json children = Json::array();
    for (BaseObject* c : Siblings<BaseObject>(op.GetDown())) {
        children.push_back(objectJson(*c, selection));
    }
    if (!children.empty())
        j["children"] = std::move(children);
    return j;
}

}  // namespace

// The document node, render data, view, materials and objects are written under fixed keys, and
// the result is indented by 2.
std::string DocumentToText(const BaseDocument& doc) {
    const std::vector<BaseObject*> selection = doc.GetActiveObjects(GETACTIVEOBJECTFLAGS_CHILDREN);
    Json j;
    j["format"] = "orvel-host-scene";
    j["version"] = 1;
    Json d;
    writeNode(d, doc);
    if (doc.GetDocPreviewBitmap()) {
        const BaseBitmap& bmp = *doc.GetDocPreviewBitmap();
        // The preview size is written even when EncodePng gives nothing. The reader then makes a
        // bitmap of that size without pixels.
        d["preview"] = {{"width", bmp.GetBw()}, {"height", bmp.GetBh()}};
        if (const auto png = detail::EncodePng(bmp))
            d["preview"]["png"] = hexBytes(*png);
    }
    j["document"] = std::move(d);
    if (RenderData* rd = doc.GetActiveRenderData()) {
        Json r;
        writeNode(r, *rd);
        j["renderData"] = std::move(r);
    }
    if (BaseDraw* view = doc.GetActiveBaseDraw()) {
        Json v;
        v["displayFilter"] = view->GetDisplayFilter();
        BaseObject* camera = view->GetSceneCamera(&doc);
        // The camera is written only when it differs from the editor camera, which is itself
        // written with an empty selection and so never carries "selected".
        if (camera != view->GetEditorCamera())
            v["camera"] = guidText(camera->GetGUID());
        v["editorCamera"] = objectJson(*view->GetEditorCamera(), {});
        j["view"] = std::move(v);
    }
    Json materials = Json::array();
    for (BaseMaterial* m : Siblings<BaseMaterial>(doc.GetFirstMaterial())) {
        Json mj;
        writeNode(mj, *m);
        Json channels = Json::object();
        for (const auto& [ch, on] : m->ChannelStates())
            channels[std::to_string(ch)] = on;
        if (!channels.empty())
            mj["channels"] = std::move(channels);
        Json shaders = Json::object();
        for (const auto& [ch, link] : m->ChannelShaders()) {
            // Going through valueJson writes each channel shader as a GUID, or as null when the
            // link is unset.
            shaders[std::to_string(ch)] = valueJson(GeData(link));
        }
        if (!shaders.empty())
            mj["channelShaders"] = std::move(shaders);
        if (!m->ReflectionLayers().empty())
            mj["layers"] = m->ReflectionLayers();
        Json list = Json::array();
        for (BaseShader* s : Siblings<BaseShader>(m->GetFirstShader()))
            list.push_back(shaderJson(*s));
        if (!list.empty())
            mj["shaders"] = std::move(list);
        materials.push_back(std::move(mj));
    }
    j["materials"] = std::move(materials);
    Json objects = Json::array();
    for (BaseObject* op : Siblings<BaseObject>(doc.GetFirstObject())) {
        objects.push_back(objectJson(*op, selection));
    }
    j["objects"] = std::move(objects);
    return j.dump(2);
}

// Errors thrown by malformed, by nlohmann's parser and by at() on a missing key are all caught
// below. They are reported through error and the result is nullptr.
std::unique_ptr<BaseDocument> DocumentFromText(std::string_view text, std::string* error) {
    try {
        // Refused while parsing, before a deep tree is ever built.
        const Json::parser_callback_t depthBound = [](int depth, Json::parse_event_t, Json&) {
            if (depth > MaxJsonDepth)
                malformed("nested deeper than " + std::to_string(MaxJsonDepth) + " levels");
            return true;
        };
        const Json j = Json::parse(text, depthBound);
        // The format marker is checked before anything else is read.
        if (!j.is_object() || !j.contains("format") || j.at("format") != "orvel-host-scene") {
            throw std::runtime_error("not a host scene (\"format\" is missing or wrong)");
        }
        auto doc = std::make_unique<BaseDocument>();
        Reader reader;
        // An absent "document" member gives an empty object, so the document keeps its defaults.
        const Json& d = objectMember(j, "document");
        reader.node(d, *doc);
        if (d.contains("preview")) {
            const Json& preview = objectOf(d.at("preview"), "\"preview\"");
            const Int32 width = int32Of(preview.at("width"), "a preview width");
            const Int32 height = int32Of(preview.at("height"), "a preview height");
            if (width < 0 || height < 0)
                malformed("a preview size is negative");
            auto picture = std::make_unique<BaseBitmap>(width, height);
            if (preview.contains("png")) {
                const std::string png = bytesFromHex(textOf(preview.at("png"), "a preview PNG"));
                // The PNG must decode and must match the declared width and height.
                if (!detail::DecodePng(png, *picture) || picture->GetBw() != width ||
                    picture->GetBh() != height)
                    malformed("a preview PNG is damaged or not of the preview's size");
            }
            doc->SetDocPreviewBitmap(std::move(picture));
        }
        if (j.contains("renderData")) {
            reader.node(j.at("renderData"),
                        *doc->SetActiveRenderData(std::make_unique<RenderData>()));
        }
        std::vector<std::pair<UInt64, BaseObject*>> selected;
        if (j.contains("view")) {
            const Json& v = objectOf(j.at("view"), "\"view\"");
            // The view's camera is queued as a link and resolved only after every object is read.
            BaseDraw* view = doc->SetActiveBaseDraw(std::make_unique<BaseDraw>());
            if (v.contains("displayFilter"))
                view->SetDisplayFilter(uint64Of(v.at("displayFilter"), "\"displayFilter\""));
            if (v.contains("editorCamera")) {
                const Json& cj = v.at("editorCamera");
                CameraObject* camera = view->GetEditorCamera();
                reader.node(cj, *camera);
                placeObject(cj, *camera);
            }
            if (v.contains("camera")) {
                PendingLink link{view, DescID(), 0, guidValue(v.at("camera"))};
                link.view = view;
                reader.links.push_back(link);
            }
        }
        // Links are resolved only after materials and objects are all inserted, so a link may
        // point to anything in the file regardless of order.
        for (const Json& m : arrayMember(j, "materials")) {
            doc->InsertMaterial(reader.material(m));
        }
        for (const Json& o : arrayMember(j, "objects")) {
            doc->InsertObject(reader.object(o, selected));
        }
        reader.resolve();
        // Objects are sorted by their saved order. The sort is stable, so equal orders keep the
        // order in which they were read.
        std::stable_sort(selected.begin(), selected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The selection is cleared first, then each selected object is added in order.
        doc->SetActiveObject(nullptr);
        for (const auto& [order, op] : selected)
            doc->SetActiveObject(op, SelectionMode::Add);
        return doc;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
}

std::unique_ptr<BaseDocument> LoadDocument(const Filename& file, std::string* error) {
    // Only a regular file: a FIFO would block the open, a device would never end.
    const orvel::platform::FileContent content =
        orvel::platform::readRegularFile(file.ToPath(), MaxDocumentBytes);
    // Reading is capped at MaxDocumentBytes. A missing file gets its own message, and every other
    // failure is reported as unreadable or too large.
    if (content.status != orvel::platform::FileStatus::Read) {
        if (error)
            *error = "cannot open " + file.GetString().ToUtf8() +
                     (content.status == orvel::platform::FileStatus::Missing
                          ? ": there is no such file"
                          : ": not a readable file, or too large");
        return nullptr;
    }
    auto doc = DocumentFromText(content.bytes, error);
    if (doc) {
        // The host knows where a document it opened lies, whatever folder it was named from.
        std::error_code ec;
        const std::filesystem::path whole = std::filesystem::absolute(file.ToPath(), ec);
        // When the absolute path cannot be formed, the file name is kept as given.
        const Filename where = ec ? file : Filename(whole);
        doc->SetDocumentPath(where.GetDirectory());
        doc->SetDocumentName(where.GetFile());
    }
    return doc;
}

}  // namespace host
