// The scene-archive export run: walk, materials, meshes, instances, archive and preview, in an
// export session scope on the progress dialog's worker.
#include "orvel/conversion/OrvelAExporter.h"

#include <optional>

#include "ModelPieces.h"
#include "host/BaseDocument.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "host/Threads.h"
#include "host/ZipFile.h"
#include "orvel/conversion/DocumentWalk.h"
#include "orvel/conversion/ExportSessionScope.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/ResourceIds.h"

namespace orvel::conversion {
namespace {

constexpr const char* ArchiveSuffix = "orvela";
const host::String PreviewEntry = "icon.png";

// Percentages of the run: walk and materials up to 0.3, the meshes from 0.3 to 0.6, each
// source's instances from 0.6 to 0.9.
constexpr host::Float WalkedPercent = 0.2;
constexpr host::Float MaterialsPercent = 0.3;
constexpr host::Float MeshesSpan = 0.3;
constexpr host::Float InstancesFrom = 0.6;
constexpr host::Float InstancesSpan = 0.3;

host::Float stepPercent(host::Float from, host::Float span, std::size_t k, std::size_t n) {
    return from + span * static_cast<host::Float>(k) / static_cast<host::Float>(n);
}

// One export inside its session scope.
class ArchiveExport {
public:
    ArchiveExport(ConverterSession& session, host::BaseDocument& document, bool selectedOnly,
                  host::Filename& target, OrvelAExporterProgressDialog& dialog)
        : session_(session),
          document_(document),
          selectedOnly_(selectedOnly),
          target_(target),
          dialog_(dialog) {}

    bool run() {
        if (target_.IsEmpty() && !chooseTarget())
            return false;
        // The archive writer replaces a file at the target only once the new archive is
        // complete; a folder there is never replaced.
        if (host::FolderExists(target_))
            return false;
        walk();
        dialog_.SetPercent(WalkedPercent);
        if (dialog_.cancelled)
            return false;
        ConvertAndWriteMaterials(session_, tables_.assignments);
        dialog_.SetPercent(MaterialsPercent);
        if (dialog_.cancelled)
            return false;
        // Geometry and instance matrices of the archive both use the document's own factor.
        session_.unitScale = UnitScaleToCentimetres(&document_);
        if (!sendMeshes() || !placeInstances())
            return false;
        if (!PluginConnector::exportArchive(session_.connector.get(),
                                            host::UrlToWString(target_).c_str()))
            return false;
        if (!addPreview())
            return false;
        dialog_.SetPercent(1.0);
        return true;
    }

private:
    // The file-save dialog, on the main thread like every dialog; false when the user cancels.
    bool chooseTarget() {
        host::Filename proposal = document_.GetDocumentName();
        proposal.SetSuffix(ArchiveSuffix);
        std::optional<host::Filename> chosen;
        const bool asked = host::ExecuteOnMainThread([&] {
                               chosen =
                                   host::FileSelectSave(host::GeLoadString(IDS_EXPORT_FILE_TITLE),
                                                        proposal, ArchiveSuffix);
                           })->Wait();
        if (!asked || !chosen || chosen->IsEmpty())
            return false;
        target_ = *chosen;
        return true;
    }

    void walk() {
        if (!selectedOnly_) {
            WalkDocument(document_, tables_, session_.materialVersion);
            return;
        }
        for (host::BaseObject* op : document_.GetActiveObjects(host::GETACTIVEOBJECTFLAGS_CHILDREN))
            VisitForModels(*op, tables_, session_.materialVersion);
    }

    bool sendMeshes() {
        const std::size_t n = tables_.visited.size();
        for (std::size_t k = 0; k < n; ++k) {
            dialog_.SetPercent(stepPercent(MaterialsPercent, MeshesSpan, k + 1, n));
            if (dialog_.cancelled)
                return false;
            const auto& [guid, entry] = tables_.visited[k];
            if (detail::InstancesItsCopies(*entry.object))
                continue;
            if (!detail::SendMesh(session_, host::PointerToHexId(guid), *entry.object,
                                  tables_.polygonsOf(entry.object), tables_.tagLists))
                return false;
        }
        return true;
    }

    bool placeInstances() {
        for (host::BaseObject* source : tables_.sources) {
            if (!detail::SendSourceMesh(session_, *source, tables_.tagLists))
                return false;
            const ObjectList& instances = tables_.instanceLists.at(source);
            const std::size_t n = instances.size();
            for (std::size_t k = 0; k < n; ++k) {
                dialog_.SetPercent(stepPercent(InstancesFrom, InstancesSpan, k + 1, n));
                if (dialog_.cancelled)
                    return false;
                if (IsObjectVisible(*instances[k]))
                    detail::PlaceInstance(session_, *instances[k], *source, [](auto, auto&) {});
            }
        }
        return true;
    }

    // "icon.png" from the preview picture, added to the finished archive in place. A picture
    // that cannot be saved or added leaves the archive without it.
    bool addPreview() {
        const host::BaseBitmap* picture = document_.GetDocPreviewBitmap();
        if (picture == nullptr)
            return true;
        if (session_.cacheFolder.IsEmpty()) {
            host::DiagnosticOutput("No cache folder for the preview picture", __FILE_NAME__,
                                   __LINE__);
            return false;
        }
        const host::Filename icon = session_.cacheFolder + host::Filename(PreviewEntry);
        if (picture->Save(icon, host::FILTER_PNG) != host::IMAGERESULT::OK)
            return true;
        const auto zip = host::ZipFile::Alloc();
        if (zip == nullptr || !zip->Open(target_, host::ZIPFILE_MODE_ADD) ||
            !zip->CopyInFileInZip(icon, PreviewEntry) || !zip->Close()) {
            host::DiagnosticOutput("The preview picture was not added to " + target_.GetString(),
                                   __FILE_NAME__, __LINE__);
        }
        return true;
    }

    ConverterSession& session_;
    host::BaseDocument& document_;
    bool selectedOnly_;
    host::Filename& target_;
    OrvelAExporterProgressDialog& dialog_;
    WalkTables tables_;
};

}  // namespace

bool OrvelAExporterProgressDialog::Command(host::Int32 id, const host::BaseContainer& msg) {
    if (id == host::IDC_CANCEL)
        cancelled = true;
    return ProgressDialog::Command(id, msg);
}

void OrvelAExporterProgressDialog::Main() {
    result = ExportSceneArchive(session_, selectedOnly, target, *this);
}

bool ExportArchiveWithProgress(ConverterSession& session, bool selectedOnly,
                               host::Filename& target) {
    // One export at a time: a second one, from a main-thread job during the first, would run
    // the session on two workers.
    if (session.refusesLiveAction("ExportArchiveWithProgress"))
        return false;
    // Marked before the worker starts: a main-thread job that runs while the dialog is open
    // must already find the session taken.
    const ExportRunMark running(session);
    OrvelAExporterProgressDialog dialog(session, selectedOnly, target);
    if (!dialog.Open(host::DIALOG_CENTRED, host::DIALOG_CENTRED))
        return false;
    target = dialog.target;
    return dialog.result;
}

bool ExportSceneArchive(ConverterSession& session, bool selectedOnly, host::Filename& target,
                        OrvelAExporterProgressDialog& dialog) {
    dialog.SetPercent(0.0);
    if (dialog.cancelled)
        return false;
    bool result = false;
    if (host::BaseDocument* document = host::GetActiveDocument()) {
        ExportSessionScope scope(session, document);
        result = ArchiveExport(session, *document, selectedOnly, target, dialog).run();
    }
    host::StatusClear();
    return result;
}

}  // namespace orvel::conversion
