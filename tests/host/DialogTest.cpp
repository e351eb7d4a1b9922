// Host dialogs: modal opens with scripted presses, the progress dialog's worker and main-thread
// service, actions at a percentage, the file-save dialog's record, and the zip service.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <thread>

#include "host/Dialogs.h"
#include "host/Plugins.h"
#include "host/Threads.h"
#include "host/ZipFile.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Plugins.h"
#include "orvel/testing/TestEnvironment.h"

using namespace host;
namespace fs = std::filesystem;

namespace {

class Dialogs : public ::testing::Test {
protected:
    Dialogs() { ResetHostState(); }
    ~Dialogs() override { ResetHostState(); }
};

// Records the presses; OK closes it with true.
class Question : public GeModalDialog {
public:
    bool layout = true;
    std::vector<Int32> pressed;

    bool CreateLayout() override { return layout; }
    bool Command(Int32 id, const BaseContainer& msg) override {
        pressed.push_back(id);
        if (id == IDC_OK)
            Close(true);
        return GeModalDialog::Command(id, msg);
    }
};

// Steps through quarters; counts what ran where.
class Work : public ProgressDialog {
public:
    std::atomic<bool> mainOnWorker{false};
    std::atomic<bool> jobOnMain{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> cancelSeenAtOnce{false};
    std::atomic<bool> cancelOnMain{false};

    String GetTitle() override { return "Work"; }
    bool Command(Int32 id, const BaseContainer& msg) override {
        if (id == IDC_CANCEL) {
            cancelled = true;
            cancelOnMain = GeIsMainThread();
        }
        return ProgressDialog::Command(id, msg);
    }
    void Main() override {
        mainOnWorker = !GeIsMainThread();
        ExecuteOnMainThread([this] { jobOnMain = GeIsMainThread(); })->Wait();
        for (const Float step : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            SetPercent(step);
            if (step == 0.5)
                cancelSeenAtOnce = cancelled.load();
        }
    }
};

}  // namespace

TEST_F(Dialogs, ModalDialogPressesWhatTheUserIsScriptedToPress) {
    Question question;
    ScriptDialogCommand(7);
    ScriptDialogCommand(IDC_OK);
    ScriptDialogCommand(9);  // left for the next dialog
    EXPECT_TRUE(question.Open(DIALOG_CENTRED, DIALOG_CENTRED));
    EXPECT_TRUE(question.GetResult());
    EXPECT_FALSE(question.IsOpen());
    EXPECT_EQ(question.pressed, (std::vector<Int32>{7, IDC_OK}));

    // Nothing more than 9 to press: the user closes it.
    Question next;
    EXPECT_TRUE(next.Open(10, 20));
    EXPECT_FALSE(next.GetResult());
    EXPECT_EQ(next.pressed, std::vector<Int32>{9});

    Question refused;
    refused.layout = false;
    EXPECT_FALSE(refused.Open());

    // Only the main thread opens modal dialogs.
    Question elsewhere;
    bool opened = true;
    std::thread([&] { opened = elsewhere.Open(); }).join();
    EXPECT_FALSE(opened);

    const auto opens = RecordedDialogOpens();
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0].x, -2);
    EXPECT_EQ(opens[1].x, 10);
    EXPECT_EQ(opens[1].y, 20);
    EXPECT_TRUE(opens[2].onMainThread);
    EXPECT_FALSE(opens[3].onMainThread);
}

TEST_F(Dialogs, ProgressRunsMainOnAWorkerWhileTheMainThreadServesJobs) {
    Work work;
    ASSERT_TRUE(work.Open());
    EXPECT_TRUE(work.mainOnWorker);
    EXPECT_TRUE(work.jobOnMain);
    EXPECT_FALSE(work.cancelled);
    EXPECT_FALSE(work.IsOpen());
    std::vector<std::string> titles;
    for (const auto& shown : RecordedProgress())
        titles.push_back(shown.title.ToUtf8());
    EXPECT_EQ(titles, (std::vector<std::string>{"Work 0%", "Work 25%", "Work 50%", "Work 75%",
                                                "Work 100%"}));
    EXPECT_EQ(work.GetShownTitle(), String("Work 100%"));
}

TEST_F(Dialogs, CancelAtAPercentageIsPressedOnTheMainThreadBeforeTheSetterReturns) {
    Work work;
    CancelProgressAt(0.5);
    int calls = 0;
    AtProgress(0.7, [&](ProgressDialog& dialog) {
        EXPECT_EQ(&dialog, &work);
        EXPECT_TRUE(GeIsMainThread());
        ++calls;
    });
    ASSERT_TRUE(work.Open());
    EXPECT_TRUE(work.cancelled);
    EXPECT_TRUE(work.cancelOnMain);
    EXPECT_TRUE(work.cancelSeenAtOnce);
    EXPECT_EQ(calls, 1);  // once, though 0.75 and 1.0 are past it too
}

TEST_F(Dialogs, FileSaveDialogRecordsItsProposalSuffixAndThread) {
    ScriptFileSelection(Filename("/tmp/out/chosen.zip"));
    EXPECT_EQ(FileSelectSave("Export", Filename("shot.orvela"), "orvela"),
              Filename("/tmp/out/chosen.orvela"));
    std::thread([] { FileSelectSave("Elsewhere", Filename("a.b"), ""); }).join();

    const auto dialogs = RecordedDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].text, String("Export"));
    EXPECT_EQ(dialogs[0].proposal, Filename("shot.orvela"));
    EXPECT_EQ(dialogs[0].suffix, String("orvela"));
    EXPECT_TRUE(dialogs[0].onMainThread);
    EXPECT_FALSE(dialogs[1].onMainThread);
}

namespace {

// An archive of the given stored entries, written with libzip apart from the host.
void writeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : files) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Entry name, method and bytes, in archive order.
std::vector<std::tuple<std::string, int, std::string>> readZip(const fs::path& file) {
    std::vector<std::tuple<std::string, int, std::string>> entries;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t info;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info);
        std::string bytes(info.size, '\0');
        zip_file_t* content = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(content, bytes.data(), info.size);
        zip_fclose(content);
        entries.emplace_back(info.name, info.comp_method, bytes);
    }
    zip_close(archive);
    return entries;
}

}  // namespace

TEST(ZipFile, AddsAFileAsAStoredEntryToAnExistingArchive) {
    const fs::path folder = orvel::testing::makeTempFolder("zip");
    const fs::path archive = folder / "scene.orvela";
    writeZip(archive, {{"a.txt", "first"}});
    orvel::testing::writeFile(folder / "picture.png", "picture bytes");

    auto zip = ZipFile::Alloc();
    ASSERT_NE(zip, nullptr);
    ASSERT_TRUE(zip->Open(Filename(archive), ZIPFILE_MODE_ADD));
    EXPECT_TRUE(zip->CopyInFileInZip(Filename(folder / "picture.png"), "icon.png"));
    EXPECT_FALSE(zip->CopyInFileInZip(Filename(folder / "missing.png"), "other.png"));
    EXPECT_FALSE(zip->CopyInFileInZip(Filename(folder), "folder.png"));
    EXPECT_TRUE(zip->Close());
    EXPECT_FALSE(zip->Close());
    using Entry = std::tuple<std::string, int, std::string>;
    EXPECT_EQ(readZip(archive), (std::vector<Entry>{{"a.txt", ZIP_CM_STORE, "first"},
                                                    {"icon.png", ZIP_CM_STORE, "picture bytes"}}));
    // Written in place: nothing else beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"picture.png", "scene.orvela"}));
}

TEST(ZipFile, RefusesWhatIsNotAnExistingArchiveAndLeavesItAlone) {
    const fs::path folder = orvel::testing::makeTempFolder("zip");
    orvel::testing::writeFile(folder / "notes.orvela", "not a zip");
    writeZip(folder / "ok.orvela", {{"a.txt", "first"}});
    auto zip = ZipFile::Alloc();
    EXPECT_FALSE(zip->Open(Filename(folder / "missing.orvela"), ZIPFILE_MODE_ADD));
    EXPECT_FALSE(fs::exists(folder / "missing.orvela"));
    EXPECT_FALSE(zip->Open(Filename(folder / "notes.orvela"), ZIPFILE_MODE_ADD));
    EXPECT_EQ(orvel::testing::readFile(folder / "notes.orvela"), "not a zip");
    EXPECT_FALSE(zip->Open(Filename(folder / "ok.orvela"), 0));
    EXPECT_FALSE(zip->CopyInFileInZip(Filename(folder / "notes.orvela"), "x"));
    EXPECT_FALSE(zip->Close());
}
