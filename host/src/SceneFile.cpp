// Reading and writing the JSON text form of a document.
#include "host/SceneFile.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

namespace host {
namespace {

using Json = nlohmann::ordered_json;

std::string guidText(UInt64 guid) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(guid));
    return text;
}

UInt64 guidValue(const Json& j) {
    return std::stoull(j.get<std::string>(), nullptr, 16);
}

std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

std::string bytesFromHex(const std::string& text) {
    if (text.size() % 2 != 0)
        throw std::runtime_error("odd length of a hexadecimal byte text");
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
    return {j.at(0).get<Float>(), j.at(1).get<Float>(), j.at(2).get<Float>()};
}

Json matrixJson(const Matrix& m) {
    Json j = Json::array();
    for (const Vector* v : {&m.off, &m.v1, &m.v2, &m.v3}) {
        for (Float c : {v->x, v->y, v->z})
            j.push_back(c);
    }
    return j;
}

Matrix matrixFrom(const Json& j) {
    if (j.size() != 12)
        throw std::runtime_error("a matrix needs 12 numbers");
    auto at = [&](size_t i) { return j.at(i).get<Float>(); };
    return {{at(0), at(1), at(2)},
            {at(3), at(4), at(5)},
            {at(6), at(7), at(8)},
            {at(9), at(10), at(11)}};
}

const char* const kTypeNames[] = {"none",     "int",  "bool", "float",     "vector", "string",
                                  "filename", "link", "time", "unitscale", "matrix"};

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
            if (!link->IsSet())
                return nullptr;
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
    if (j.contains("matrix") && j.contains("rotation")) {
        op.SetMl(matrixFrom(j["matrix"]), vecFrom(j["rotation"]));
    } else if (j.contains("matrix")) {
        op.SetMl(matrixFrom(j["matrix"]));
    } else if (j.contains("rotation")) {
        op.SetRelRot(vecFrom(j["rotation"]));
    }
}

// Links are collected while reading and resolved once every node exists.
struct PendingLink {
    BaseList2D* node;
    DescID id;
    Int32 containerId;  // used when id has depth 0
    UInt64 guid;
    BaseMaterial* channelOwner = nullptr;
    Int32 channel = 0;
    BaseDraw* view = nullptr;
};

struct Reader {
    std::unordered_map<UInt64, BaseList2D*> byGuid;
    std::vector<PendingLink> links;

    GeData value(const Json& j, const std::string& type, BaseList2D* node, const DescID& id,
                 Int32 containerId) {
        if (type == "int")
            return GeData(j.get<Int32>());
        if (type == "bool")
            return GeData(j.get<bool>());
        if (type == "float")
            return GeData(j.get<Float>());
        if (type == "vector")
            return GeData(vecFrom(j));
        if (type == "string")
            return GeData(String(j.get<std::string>()));
        if (type == "filename")
            return GeData(Filename(String(j.get<std::string>())));
        if (type == "time")
            return GeData(BaseTime(j.at(0).get<Float>(), j.at(1).get<Float>()));
        if (type == "unitscale") {
            return GeData(UnitScaleData{j.at("scale").get<Float>(),
                                        static_cast<Unit>(j.at("unit").get<Int32>())});
        }
        if (type == "matrix")
            return GeData(matrixFrom(j));
        if (type == "link") {
            if (j.is_null())
                return GeData(BaseLink());
            links.push_back({node, id, containerId, guidValue(j)});
            return GeData(BaseLink::Broken(guidValue(j)));
        }
        if (type == "none")
            return GeData();
        throw std::runtime_error("unknown value type \"" + type + "\"");
    }

    void node(const Json& j, BaseList2D& n) {
        if (j.contains("name"))
            n.SetName(String(j["name"].get<std::string>()));
        if (j.contains("guid"))
            n.SetGUID(guidValue(j["guid"]));
        byGuid[n.GetGUID()] = &n;
        for (const Json& p : j.value("params", Json::array())) {
            const Json& ids = p.at("id");
            const Json dtypes = p.value("dtypes", Json::array({0, 0}));
            DescID id =
                ids.is_number()
                    ? DescID(ids.get<Int32>())
                    : (ids.size() == 1
                           ? DescID(DescLevel(ids[0].get<Int32>(), dtypes.at(0).get<Int32>()))
                           : DescID(DescLevel(ids[0].get<Int32>(), dtypes.at(0).get<Int32>()),
                                    DescLevel(ids[1].get<Int32>(), dtypes.at(1).get<Int32>())));
            n.SetParameter(id, value(p.at("value"), p.at("type").get<std::string>(), &n, id, 0));
        }
        for (const Json& d : j.value("data", Json::array())) {
            const Int32 id = d.at("id").get<Int32>();
            n.GetDataInstance().SetData(
                id, value(d.at("value"), d.at("type").get<std::string>(), &n, DescID(), id));
        }
        const Json uniqueIds = j.value("uniqueIds", Json::object());
        for (const auto& [key, bytes] : uniqueIds.items()) {
            const std::string raw = bytesFromHex(bytes.get<std::string>());
            n.AddUniqueID(std::stoi(key), raw.data(), static_cast<Int64>(raw.size()));
        }
    }

    std::unique_ptr<BaseShader> shader(const Json& j) {
        auto s = std::make_unique<BaseShader>(j.at("type").get<Int32>());
        node(j, *s);
        for (const Json& child : j.value("children", Json::array()))
            s->InsertShader(shader(child));
        return s;
    }

    std::unique_ptr<BaseMaterial> material(const Json& j) {
        auto m = std::make_unique<BaseMaterial>(j.at("type").get<Int32>());
        node(j, *m);
        const Json channels = j.value("channels", Json::object());
        for (const auto& [key, on] : channels.items()) {
            m->SetChannelState(std::stoi(key), on.get<bool>());
        }
        const Json channelShaders = j.value("channelShaders", Json::object());
        for (const auto& [key, guid] : channelShaders.items()) {
            if (guid.is_null())
                continue;
            PendingLink link{m.get(), DescID(), 0, guidValue(guid)};
            link.channelOwner = m.get();
            link.channel = std::stoi(key);
            links.push_back(link);
        }
        m->SetReflectionLayers(j.value("layers", std::vector<Int32>{}));
        for (const Json& s : j.value("shaders", Json::array()))
            m->InsertShader(shader(s));
        return m;
    }

    std::unique_ptr<BaseTag> tag(const Json& j) {
        const Int32 type = j.at("type").get<Int32>();
        std::unique_ptr<BaseTag> t;
        if (type == Ttexture) {
            t = std::make_unique<TextureTag>();
        } else if (type == Tuvw || type == Tnormal) {
            auto corners = std::make_unique<CornerTag>(type);
            std::vector<CornerData> data;
            for (const Json& c : j.value("corners", Json::array())) {
                data.push_back(
                    {vecFrom(c.at(0)), vecFrom(c.at(1)), vecFrom(c.at(2)), vecFrom(c.at(3))});
            }
            corners->Set(std::move(data));
            t = std::move(corners);
        } else if (type == Tpolygonselection) {
            auto selection = std::make_unique<SelectionTag>();
            for (const Json& i : j.value("selection", Json::array())) {
                selection->GetBaseSelect()->Select(i.get<Int32>());
            }
            t = std::move(selection);
        } else {
            t = std::make_unique<BaseTag>(type);
        }
        node(j, *t);
        return t;
    }

    std::unique_ptr<BaseObject> object(const Json& j,
                                       std::vector<std::pair<UInt64, BaseObject*>>& selected) {
        const Int32 type = j.at("type").get<Int32>();
        std::unique_ptr<BaseObject> op;
        if (type == Opolygon) {
            auto poly = std::make_unique<PolygonObject>();
            std::vector<Vector> points;
            for (const Json& p : j.value("points", Json::array()))
                points.push_back(vecFrom(p));
            std::vector<CPolygon> polygons;
            for (const Json& p : j.value("polygons", Json::array())) {
                polygons.emplace_back(p.at(0).get<Int32>(), p.at(1).get<Int32>(),
                                      p.at(2).get<Int32>(),
                                      p.size() > 3 ? p.at(3).get<Int32>() : p.at(2).get<Int32>());
            }
            std::vector<Vector> normals;
            for (const Json& n : j.value("phongNormals", Json::array())) {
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
        op->SetInfo(j.value("info", 0));
        op->SetControlObject(j.value("control", false));
        if (j.contains("selected"))
            selected.emplace_back(j["selected"].get<UInt64>(), op.get());
        for (const Json& t : j.value("tags", Json::array()))
            op->InsertTag(tag(t));
        for (const Json& t : j.value("tracks", Json::array())) {
            const Json& ids = t.at("id");
            DescID id = ids.size() == 1 ? DescID(ids[0].get<Int32>())
                                        : DescID(ids[0].get<Int32>(), ids[1].get<Int32>());
            CCurve* curve = op->AddCTrack(id)->GetCurve();
            for (const Json& k : t.value("keys", Json::array())) {
                curve->AddKey(BaseTime(k.at(0).get<Float>(), k.at(1).get<Float>()),
                              k.at(2).get<Float>());
            }
        }
        if (j.contains("cache"))
            op->SetCache(object(j["cache"], selected));
        if (j.contains("deformCache"))
            op->SetDeformCache(object(j["deformCache"], selected));
        for (const Json& child : j.value("children", Json::array())) {
            op->InsertChild(object(child, selected));
        }
        return op;
    }

    void resolve() {
        for (const PendingLink& p : links) {
            auto it = byGuid.find(p.guid);
            const BaseLink link =
                it == byGuid.end() ? BaseLink::Broken(p.guid) : BaseLink(it->second);
            if (p.view != nullptr) {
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

void writeNode(Json& j, const BaseList2D& n) {
    j["type"] = n.GetType();
    j["name"] = n.GetName().ToUtf8();
    j["guid"] = guidText(n.GetGUID());
    Json params = Json::array();
    for (const auto& [id, value] : n.StoredParameters()) {
        Json p;
        p["id"] = id.GetDepth() == 1 ? Json::array({id[0].id}) : Json::array({id[0].id, id[1].id});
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
    j["matrix"] = matrixJson(op.GetMl());
    j["rotation"] = vec(op.GetRelRot());
    if (op.GetInfo() != 0)
        j["info"] = op.GetInfo();
    if (op.IsControlObject())
        j["control"] = true;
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

std::string DocumentToText(const BaseDocument& doc) {
    const std::vector<BaseObject*> selection = doc.GetActiveObjects(GETACTIVEOBJECTFLAGS_CHILDREN);
    Json j;
    j["format"] = "orvel-host-scene";
    j["version"] = 1;
    Json d;
    writeNode(d, doc);
    if (doc.GetDocPreviewBitmap()) {
        const BaseBitmap& bmp = *doc.GetDocPreviewBitmap();
        d["preview"] = {{"width", bmp.GetBw()}, {"height", bmp.GetBh()}};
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

std::unique_ptr<BaseDocument> DocumentFromText(std::string_view text, std::string* error) {
    try {
        const Json j = Json::parse(text);
        if (j.value("format", "") != "orvel-host-scene") {
            throw std::runtime_error("not a host scene (\"format\" is missing or wrong)");
        }
        auto doc = std::make_unique<BaseDocument>();
        Reader reader;
        const Json d = j.value("document", Json::object());
        reader.node(d, *doc);
        if (d.contains("preview")) {
            doc->SetDocPreviewBitmap(std::make_unique<BaseBitmap>(
                d["preview"].at("width").get<Int32>(), d["preview"].at("height").get<Int32>()));
        }
        if (j.contains("renderData")) {
            reader.node(j["renderData"], *doc->SetActiveRenderData(std::make_unique<RenderData>()));
        }
        std::vector<std::pair<UInt64, BaseObject*>> selected;
        if (j.contains("view")) {
            BaseDraw* view = doc->SetActiveBaseDraw(std::make_unique<BaseDraw>());
            view->SetDisplayFilter(j["view"].value("displayFilter", UInt64{0}));
            if (j["view"].contains("editorCamera")) {
                const Json& cj = j["view"]["editorCamera"];
                CameraObject* camera = view->GetEditorCamera();
                reader.node(cj, *camera);
                placeObject(cj, *camera);
            }
            if (j["view"].contains("camera")) {
                PendingLink link{view, DescID(), 0, guidValue(j["view"]["camera"])};
                link.view = view;
                reader.links.push_back(link);
            }
        }
        for (const Json& m : j.value("materials", Json::array())) {
            doc->InsertMaterial(reader.material(m));
        }
        for (const Json& o : j.value("objects", Json::array())) {
            doc->InsertObject(reader.object(o, selected));
        }
        reader.resolve();
        std::stable_sort(selected.begin(), selected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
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
    std::ifstream in(file.ToPath(), std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + file.GetString().ToUtf8();
        return nullptr;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto doc = DocumentFromText(buffer.str(), error);
    if (doc) {
        doc->SetDocumentPath(file.GetDirectory());
        doc->SetDocumentName(file.GetFile());
    }
    return doc;
}

}  // namespace host
