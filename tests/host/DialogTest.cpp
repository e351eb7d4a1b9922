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

// Resetting host state on both construction and destruction keeps scripted presses, scripted file
// selections and recorded opens, progress and dialogs from one test out of the next. The count
// checks below, such as four recorded opens, depend on every list starting empty.
class Dialogs : public ::testing::Test {
protected:
    Dialogs() { ResetHostState(); }
    ~Dialogs() override { ResetHostState(); }
};

// Records the presses; OK closes it with true.
class Question : public GeModalDialog {
public:
    // CreateLayout returns this flag, so setting it false makes Open fail before any scripted
    // press is used.
    bool layout = true;
    std::vector<Int32> pressed;

    bool CreateLayout() override { return layout; }
    // Each id is recorded before anything else, so the vector lists presses in the order the
    // script delivered them. Only IDC_OK closes the dialog, with result true. Any other id leaves
    // it open, so the next scripted press still reaches it.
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
    // These flags are atomic because Main writes them on the worker thread, Command writes them on
    // the main thread, and the test reads them after Open returns.
    std::atomic<bool> mainOnWorker{false};
    std::atomic<bool> jobOnMain{false};
    std::atomic<bool> cancelled{false};
    // This holds whether the cancel had already been handled by the time SetPercent(0.5) returned
    // on the worker.
    std::atomic<bool> cancelSeenAtOnce{false};
    std::atomic<bool> cancelOnMain{false};

    String GetTitle() override { return "Work"; }
    // A scripted cancel arrives here. The flags record that it happened and which thread delivered
    // it, and then the press goes on to the base class.
    bool Command(Int32 id, const BaseContainer& msg) override {
        if (id == IDC_CANCEL) {
            cancelled = true;
            cancelOnMain = GeIsMainThread();
        }
        return ProgressDialog::Command(id, msg);
    }
    // Wait blocks the worker until the main thread has run the job, so the main thread must serve
    // queued jobs while Open is waiting. The five steps produce the five recorded titles, from
    // "Work 0%" to "Work 100%".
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
    // The script is a single queue shared by dialogs. Question takes 7 and then IDC_OK, which
    // closes it, so 9 stays queued for the next dialog.
    ScriptDialogCommand(7);
    ScriptDialogCommand(IDC_OK);
    ScriptDialogCommand(9);  // left for the next dialog
    // DIALOG_CENTRED is recorded as x -2, as the check on opens[0] shows.
    EXPECT_TRUE(question.Open(DIALOG_CENTRED, DIALOG_CENTRED));
    EXPECT_TRUE(question.GetResult());
    EXPECT_FALSE(question.IsOpen());
    EXPECT_EQ(question.pressed, (std::vector<Int32>{7, IDC_OK}));

    // Nothing more than 9 to press: the user closes it.
    Question next;
    // Next takes the leftover 9 and then finds the script empty. It is closed as if by the user,
    // so Open still returns true while GetResult reads false.
    EXPECT_TRUE(next.Open(10, 20));
    EXPECT_FALSE(next.GetResult());
    EXPECT_EQ(next.pressed, std::vector<Int32>{9});

    Question refused;
    refused.layout = false;
    // The refused open is still recorded, as opens[2] with onMainThread true.
    EXPECT_FALSE(refused.Open());

    // Only the main thread opens modal dialogs.
    Question elsewhere;
    bool opened = true;
    // An open from another thread returns false but is still recorded, as opens[3].
    std::thread([&] { opened = elsewhere.Open(); }).join();
    EXPECT_FALSE(opened);

    const auto opens = RecordedDialogOpens();
    // There are four records because failed opens, the refused layout and the off-thread call,
    // count too.
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[0].x, -2);
    EXPECT_EQ(opens[1].x, 10);
    EXPECT_EQ(opens[1].y, 20);
    EXPECT_TRUE(opens[2].onMainThread);
    EXPECT_FALSE(opens[3].onMainThread);
}

TEST_F(Dialogs, ProgressRunsMainOnAWorkerWhileTheMainThreadServesJobs) {
    Work work;
    // Open returns only after Main has finished on its worker, so all the flags are final and the
    // dialog is already closed.
    ASSERT_TRUE(work.Open());
    EXPECT_TRUE(work.mainOnWorker);
    EXPECT_TRUE(work.jobOnMain);
    EXPECT_FALSE(work.cancelled);
    EXPECT_FALSE(work.IsOpen());
    std::vector<std::string> titles;
    // Each SetPercent is recorded as the title followed by the percentage, so 0.25 becomes "Work
    // 25%".
    for (const auto& shown : RecordedProgress())
        titles.push_back(shown.title.ToUtf8());
    EXPECT_EQ(titles, (std::vector<std::string>{"Work 0%", "Work 25%", "Work 50%", "Work 75%",
                                                "Work 100%"}));
    EXPECT_EQ(work.GetShownTitle(), String("Work 100%"));
}

TEST_F(Dialogs, CancelAtAPercentageIsPressedOnTheMainThreadBeforeTheSetterReturns) {
    Work work;
    // CancelProgressAt scripts a cancel press for when the percentage reaches 0.5. AtProgress runs
    // its callback, on the main thread, once the percentage reaches 0.7. Here that first happens
    // at step 0.75.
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
    // This being true shows the main thread handled the cancel before SetPercent(0.5) returned to
    // the worker.
    EXPECT_TRUE(work.cancelSeenAtOnce);
    EXPECT_EQ(calls, 1);  // once, though 0.75 and 1.0 are past it too
}

TEST_F(Dialogs, FileSaveDialogRecordsItsProposalSuffixAndThread) {
    // The scripted path keeps its folder and name, but its suffix is replaced by the one asked
    // for. "/tmp/out/chosen.zip" with suffix "orvela" comes back as "/tmp/out/chosen.orvela".
    ScriptFileSelection(Filename("/tmp/out/chosen.zip"));
    EXPECT_EQ(FileSelectSave("Export", Filename("shot.orvela"), "orvela"),
              Filename("/tmp/out/chosen.orvela"));
    // Only the record of this off-thread call is checked. Its result is ignored.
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
    // ZIP_TRUNCATE replaces any existing file, so each call starts from an empty archive.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : files) {
        // With a free flag of 0, libzip does not take the bytes. They must stay alive until
        // zip_close writes the archive, which the caller's vector guarantees.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        ASSERT_GE(index, 0);
        // Entries are stored uncompressed, so readZip can compare their method against
        // ZIP_CM_STORE.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Entry name, method and bytes, in archive order.
std::vector<std::tuple<std::string, int, std::string>> readZip(const fs::path& file) {
    std::vector<std::tuple<std::string, int, std::string>> entries;
    int error = 0;
    // ZIP_CHECKCONS also checks the archive's consistency on open. If the open fails, the result
    // is an empty list, so the comparison fails instead of crashing.
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t info;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info);
        // The buffer is sized from the entry's stat, and exactly that many bytes are read into it.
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
    // ZIPFILE_MODE_ADD opens an existing archive so entries can be appended.
    ASSERT_TRUE(zip->Open(Filename(archive), ZIPFILE_MODE_ADD));
    EXPECT_TRUE(zip->CopyInFileInZip(Filename(folder / "picture.png"), "icon.png"));
    // A source that does not exist and a source that is a folder are both refused.
    EXPECT_FALSE(zip->CopyInFileInZip(Filename(folder / "missing.png"), "other.png"));
    EXPECT_FALSE(zip->CopyInFileInZip(Filename(folder), "folder.png"));
    EXPECT_TRUE(zip->Close());
    // A second Close fails because the archive is already closed.
    EXPECT_FALSE(zip->Close());
    using Entry = std::tuple<std::string, int, std::string>;
    // The earlier entry stays first and the new one follows. Both are stored uncompressed.
    EXPECT_EQ(readZip(archive), (std::vector<Entry>{{"a.txt", ZIP_CM_STORE, "first"},
                                                    {"icon.png", ZIP_CM_STORE, "picture bytes"}}));
    // Written in place: nothing else beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The names are sorted because directory_iterator gives no fixed order. The listing shows that
    // no temporary file was left beside the archive.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"picture.png", "scene.orvela"}));
}

TEST(ZipFile, RefusesWhatIsNotAnExistingArchiveAndLeavesItAlone) {
    const fs::path folder = orvel::testing::makeTempFolder("zip");
    orvel::testing::writeFile(folder / "notes.orvela", "not a zip");
    writeZip(folder / "ok.orvela", {{"a.txt", "first"}});
    auto zip = ZipFile::Alloc();
    // In add mode a missing archive is refused and is not created.
    EXPECT_FALSE(zip->Open(Filename(folder / "missing.orvela"), ZIPFILE_MODE_ADD));
    EXPECT_FALSE(fs::exists(folder / "missing.orvela"));
    EXPECT_FALSE(zip->Open(Filename(folder / "notes.orvela"), ZIPFILE_MODE_ADD));
    EXPECT_EQ(orvel::testing::readFile(folder / "notes.orvela"), "not a zip");
    // Mode 0 is refused even for a valid archive. After all these failed opens, both copy-in and
    // Close fail.
    EXPECT_FALSE(zip->Open(Filename(folder / "ok.orvela"), 0));
    EXPECT_FALSE(zip->CopyInFileInZip(Filename(folder / "notes.orvela"), "x"));
    EXPECT_FALSE(zip->Close());
}

namespace {

// Lays out one of each gadget; counts its calls.
class Form : public GeDialog {
public:
    int layouts = 0;
    int inits = 0;
    std::vector<Int32> commands;
    std::vector<Int32> messages;
    bool closeOnCommand = false;

    bool CreateLayout() override {
        ++layouts;
        SetTitle("Form");
        // The group field of each gadget record is the index in layout.gadgets of the enclosing
        // group gadget, or -1 at top level. That makes this group 0 and the inner group 3.
        GroupBegin(100, LAYOUT_FILL_WIDTH, 2, 1, "outer", 3);
        GroupBorderSpace(1, 2, 3, 4);
        GroupSpace(5, 6);
        BaseContainer settings;
        settings.SetBool(BITMAPBUTTON_BUTTON, true);
        settings.SetString(BITMAPBUTTON_TOOLTIP, "Press me");
        BitmapButtonCustomGui* button = AddBitmapButton(10, LAYOUT_LEFT, settings);
        // The bitmap is local and is gone once the layout is built. The button's record keeps only
        // a copy of its filename.
        BaseBitmap picture(4, 4, Filename("/res/picture.png"));
        button->SetImage(&picture);
        button->SetToggleState(true);
        AddSeparatorV(5, LAYOUT_FIT_HEIGHT);
        GroupBegin(101, 0, 1, 1);
        AddStaticText(11, 0, 200, 10, "Label");
        AddComboBox(12, LAYOUT_LEFT, 100, 10);
        AddChild(12, 256, "256");
        AddChild(12, 512, "512");
        GroupEnd();
        GroupEnd();
        AddButton(13, 0, 300, 20, "Go");
        AddUserArea(14, LAYOUT_FILL_WIDTH, 0, 15);
        return true;
    }
    // This sets combo box 12 to 512 within 0 to 4096. A modal open's shown snapshot carries this
    // value.
    bool InitValues() override {
        ++inits;
        SetInt32(12, 512, 0, 4096);
        return true;
    }
    bool Command(Int32 id, const BaseContainer& msg) override {
        commands.push_back(id);
        // Closing from inside Command ends a modal dialog's script at that press.
        if (closeOnCommand)
            Close();
        return GeDialog::Command(id, msg);
    }
    bool CoreMessage(Int32 id, const BaseContainer& msg) override {
        messages.push_back(id);
        // Each forward to the base class is counted in the layout's defaultCoreMessages.
        return GeDialog::CoreMessage(id, msg);
    }
};

}  // namespace

TEST_F(Dialogs, LayoutRecordsGroupsGadgetsAndTheirStates) {
    Form form;
    ASSERT_TRUE(form.Open(DLG_TYPE::ASYNC, 7));
    const DialogLayout& layout = LayoutOf(form);
    std::vector<std::pair<GadgetKind, Int32>> order;
    // Groups are recorded as gadgets in creation order, with each gadget's enclosing group index
    // beside it.
    for (const GadgetRecord& gadget : layout.gadgets)
        order.emplace_back(gadget.kind, gadget.group);
    EXPECT_EQ(order, (std::vector<std::pair<GadgetKind, Int32>>{
                         {GadgetKind::Group, -1},
                         {GadgetKind::BitmapButton, 0},
                         {GadgetKind::Separator, 0},
                         {GadgetKind::Group, 0},
                         {GadgetKind::StaticText, 3},
                         {GadgetKind::ComboBox, 3},
                         {GadgetKind::Button, -1},
                         {GadgetKind::UserArea, -1},
                     }));
    const GadgetRecord& outer = layout.gadgets[0];
    EXPECT_EQ(outer.id, 100);
    EXPECT_EQ(outer.text, String("outer"));
    EXPECT_EQ(outer.columns, 2);
    EXPECT_EQ(outer.groupFlags, 3);
    EXPECT_EQ(outer.border, (std::array<Int32, 4>{1, 2, 3, 4}));
    EXPECT_EQ(outer.spaceX, 5);
    EXPECT_EQ(outer.spaceY, 6);
    const GadgetRecord* button = layout.Find(10);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->buttonBehaviour);
    EXPECT_EQ(button->tooltip, String("Press me"));
    EXPECT_EQ(button->image, Filename("/res/picture.png"));  // a copy: the bitmap is gone
    EXPECT_TRUE(button->toggle);
    // gadgets[2] is the vertical separator. The first argument of AddSeparatorV is recorded as its
    // width.
    EXPECT_EQ(layout.gadgets[2].width, 5);
    const GadgetRecord* combo = layout.Find(12);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->value, 512);
    EXPECT_EQ(combo->entries.size(), 2u);
    EXPECT_EQ(layout.Find(13)->text, String("Go"));
    EXPECT_EQ(layout.Find(14)->height, 15);
    EXPECT_EQ(layout.Groups().size(), 2u);
    // Find looks up non-group gadgets only, so the group id 100 is not found.
    EXPECT_EQ(layout.Find(100), nullptr);  // groups are not gadgets

    // Values, limits and states of gadgets; unknown ids are refused.
    Int32 value = 0;
    // The value is clamped to the upper limit: 9000 with a range of 0 to 4096 reads back as 4096.
    EXPECT_TRUE(form.SetInt32(12, 9000, 0, 4096));
    EXPECT_TRUE(form.GetInt32(12, value));
    EXPECT_EQ(value, 4096);
    EXPECT_FALSE(form.GetInt32(99, value));
    EXPECT_FALSE(form.SetInt32(99, 1, 0, 1));
    EXPECT_FALSE(form.Enable(99, false));
    // AddChild is refused for a gadget that is not a combo box.
    EXPECT_FALSE(form.AddChild(11, 1, "not a combo box"));
    EXPECT_TRUE(form.Enable(13, false));
    EXPECT_FALSE(layout.Find(13)->enabled);

    // Opening it again while open changes nothing; after a close the layout is built anew.
    EXPECT_TRUE(form.Open(DLG_TYPE::ASYNC, 7));
    EXPECT_EQ(form.layouts, 1);
    EXPECT_TRUE(form.Close());
    EXPECT_FALSE(form.Close());
    // RestoreLayout on a closed dialog builds a fresh layout, so gadget 13 is enabled again.
    EXPECT_TRUE(form.RestoreLayout(7, 2, nullptr));
    EXPECT_EQ(form.layouts, 2);
    EXPECT_EQ(LayoutOf(form).gadgets.size(), 8u);
    EXPECT_TRUE(LayoutOf(form).Find(13)->enabled);

    const auto opens = RecordedDialogOpens();
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].kind, DialogOpenKind::Async);
    EXPECT_EQ(opens[0].dialogId, 7);
    // With no position given, x is recorded as -1.
    EXPECT_EQ(opens[0].x, -1);
    EXPECT_EQ(opens[0].title, String("Form"));
    EXPECT_EQ(opens[0].shown.size(), 8u);
    EXPECT_EQ(opens[2].kind, DialogOpenKind::Restored);
    EXPECT_EQ(opens[2].subId, 2);
}

TEST_F(Dialogs, PressesReachOnlyOpenEnabledButtons) {
    Form form;
    // Presses reach only open dialogs, and only buttons and bitmap buttons that are enabled.
    EXPECT_FALSE(PressGadget(form, 13));  // not open
    ASSERT_TRUE(form.Open(DLG_TYPE::ASYNC, 7));
    EXPECT_TRUE(PressGadget(form, 13));
    EXPECT_TRUE(PressGadget(form, 10));
    EXPECT_FALSE(PressGadget(form, 11));  // a label is no button
    EXPECT_FALSE(PressGadget(form, 99));
    form.Enable(13, false);
    EXPECT_FALSE(PressGadget(form, 13));
    // Only the combo box's own entries can be chosen.
    EXPECT_TRUE(ChooseComboValue(form, 12, 256));
    EXPECT_FALSE(ChooseComboValue(form, 12, 300));
    EXPECT_FALSE(ChooseComboValue(form, 13, 256));
    Int32 value = 0;
    form.GetInt32(12, value);
    EXPECT_EQ(value, 256);
    // Only the successful presses and choices reached Command, in order.
    EXPECT_EQ(form.commands, (std::vector<Int32>{13, 10, 12}));
}

TEST_F(Dialogs, CoreMessagesReachTheOpenDialogsInOpeningOrder) {
    std::vector<std::string> heard;
    Form first;
    Form second;
    auto third = std::make_unique<Form>();
    // The dialogs are opened as second, first, third, and messages go to them in that order.
    ASSERT_TRUE(second.Open(DLG_TYPE::ASYNC, 2));
    ASSERT_TRUE(first.Open(DLG_TYPE::ASYNC, 1));
    ASSERT_TRUE(third->Open(DLG_TYPE::ASYNC, 3));
    EXPECT_TRUE(first.CheckCoreMessage({}));
    // SendCoreMessage returns how many open dialogs received the message.
    EXPECT_EQ(SendCoreMessage(COREMSG_DOCUMENT_RECALCULATED), 3);
    // Freeing the dialog while it is open removes it from delivery, just as Close does for second.
    third.reset();  // freed while open
    second.Close();
    EXPECT_FALSE(second.CheckCoreMessage({}));
    EXPECT_EQ(SendCoreMessage(COREMSG_TIME_CHANGED), 1);
    EXPECT_EQ(first.messages,
              (std::vector<Int32>{COREMSG_DOCUMENT_RECALCULATED, COREMSG_TIME_CHANGED}));
    EXPECT_EQ(second.messages, std::vector<Int32>{COREMSG_DOCUMENT_RECALCULATED});
    EXPECT_EQ(LayoutOf(first).defaultCoreMessages, 2);
    // HostCode packs the four characters into one integer with the first character in the highest
    // byte, as the expected value shows.
    EXPECT_EQ(HostCode("drcl"), 0x6472636c);
}

TEST_F(Dialogs, ModalDialogsFollowTheirOwnScriptThenClose) {
    // The script belongs to dialog id 5 and is used up by the first modal open of that id.
    // Pressing 99 finds no gadget and sends no Command.
    ScriptModalDialog(5, {DialogStep::Choose(12, 256), DialogStep::Press(13), DialogStep::Press(99),
                          DialogStep::Press(10)});
    ScriptModalDialog(6, {DialogStep::Press(10)});
    Form form;
    ASSERT_TRUE(form.Open(DLG_TYPE::MODAL, 5, -1, -1, 0, 0, 0));
    // A modal Open runs the whole script and closes before it returns.
    EXPECT_FALSE(form.IsOpen());
    EXPECT_EQ(form.commands, (std::vector<Int32>{12, 13, 10}));  // 99 does not exist
    const auto opens = RecordedDialogOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].kind, DialogOpenKind::Modal);
    EXPECT_EQ(LayoutOf(form).Find(12)->value, 256);
    // The shown snapshot, whose index 5 is the combo box, is taken before the script runs. The
    // live layout holds the chosen 256.
    EXPECT_EQ(opens[0].shown.at(5).value, 512);  // as InitValues filled it

    // Without a script of its own it closes once its values are filled.
    Form unscripted;
    // Id 5's script was used up above, so this open runs InitValues once and closes with no
    // commands.
    ASSERT_TRUE(unscripted.Open(DLG_TYPE::MODAL, 5));
    EXPECT_EQ(unscripted.inits, 1);
    EXPECT_EQ(unscripted.commands, std::vector<Int32>{});

    // A dialog that closes itself ends its script there.
    ScriptModalDialog(5, {DialogStep::Press(10), DialogStep::Press(13)});
    Form closing;
    closing.closeOnCommand = true;
    ASSERT_TRUE(closing.Open(DLG_TYPE::MODAL, 5));
    // The first press closes the dialog, so 13 is never pressed.
    EXPECT_EQ(closing.commands, std::vector<Int32>{10});

    // Off the main thread nothing opens; the script of 6 is still there.
    Form elsewhere;
    bool opened = true;
    std::thread([&] { opened = elsewhere.Open(DLG_TYPE::MODAL, 6); }).join();
    // Because the off-thread open fails, it does not use up id 6's script.
    EXPECT_FALSE(opened);
    Form six;
    ASSERT_TRUE(six.Open(DLG_TYPE::MODAL, 6));
    EXPECT_EQ(six.commands, std::vector<Int32>{10});
}
