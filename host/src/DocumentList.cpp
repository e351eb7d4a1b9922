// The host's list of open documents that LoadFile fills, and the addresses handed to the
// system's default handler.
#include <memory>
#include <mutex>
#include <vector>

#include "host/Filename.h"
#include "host/SceneFile.h"
#include "host/standin/Documents.h"

namespace host {
namespace {

struct DocumentList {
    std::mutex lock;
    std::vector<std::unique_ptr<BaseDocument>> documents;
    std::vector<String> openedUrls;
};

DocumentList& list() {
    static DocumentList l;
    return l;
}

}  // namespace

bool LoadFile(const Filename& file) {
    std::unique_ptr<BaseDocument> doc = LoadDocument(file);
    if (doc == nullptr)
        return false;
    // The pointer is taken before the move, which empties doc.
    BaseDocument* loaded = doc.get();
    {
        auto& l = list();
        std::lock_guard guard(l.lock);
        // The list owns each loaded document until CloseLoadedDocuments.
        l.documents.push_back(std::move(doc));
    }
    // The document is made active outside the lock.
    SetActiveDocument(loaded);
    return true;
}

std::vector<BaseDocument*> LoadedDocuments() {
    auto& l = list();
    std::lock_guard guard(l.lock);
    std::vector<BaseDocument*> documents;
    // These pointers do not own their documents and stay valid until CloseLoadedDocuments.
    for (const auto& doc : l.documents)
        documents.push_back(doc.get());
    return documents;
}

void CloseLoadedDocuments() {
    std::vector<std::unique_ptr<BaseDocument>> closing;
    {
        auto& l = list();
        std::lock_guard guard(l.lock);
        closing.swap(l.documents);
    }
    // Destroyed outside the lock; a destroyed active document leaves none active.
    closing.clear();
}

bool OpenWithDefaultHandler(const Url& url) {
    // An empty address is refused; any other is only recorded, not opened.
    if (url.IsEmpty())
        return false;
    auto& l = list();
    std::lock_guard guard(l.lock);
    l.openedUrls.push_back(url.GetString());
    return true;
}

std::vector<String> RecordedOpenedUrls() {
    auto& l = list();
    std::lock_guard guard(l.lock);
    return l.openedUrls;
}

void ResetOpenedUrls() {
    auto& l = list();
    std::lock_guard guard(l.lock);
    // Loaded documents are not affected.
    l.openedUrls.clear();
}

}  // namespace host
