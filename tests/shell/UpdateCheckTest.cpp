// The update check against the endpoint stand-in, with the panel open and the usage channels at
// their own stand-in: the request byte for byte, what each kind of reply changes (the session's
// flag, the settings button, the report, the notice and the pages its buttons open), and the
// module's end of the checks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ShellFixture.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Documents.h"
#include "host/standin/Threads.h"
#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/HttpClient.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/UpdateCheck.h"
#include "orvel/shell/UpdateCheckSeam.h"
#include "orvel/testing/LogCapture.h"

namespace {

using orvel::testing::sorted;
using namespace std::chrono_literals;
using namespace orvel::shell;
using host::DialogStep;
using nlohmann::json;
using orvel::peers::HttpEndpointStandIn;
using orvel::peers::HttpRoute;
using orvel::peers::ScriptedReply;
using orvel::platform::HttpPoster;
using orvel::platform::ScopedSetting;
namespace setting = orvel::utility::setting;
using Clock = std::chrono::steady_clock;

// Sent as given in the request's "cid" field, as the expected body in
// RequestIsTheCompactSortedBody shows.
constexpr char kClientId[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kWebsite[] = "https://www.example.test";
constexpr char kDocs[] = "https://docs.example.test";
// The download page a notice falls back to when the reply gives no usable address: the website
// setting plus a fixed path.
const std::string kDownloadPage = std::string(kWebsite) + "/orvel-render-for-cinema-4d/";
// The update log page used as the fallback in the same way, built on the docs setting.
const std::string kUpdateLogPage = std::string(kDocs) + "/workflow/rendering-cinema-4d/instruction";
// An offer with a version and no addresses, so a notice built from it opens the two fallback
// pages.
const std::string kUpgrade =
    R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"3.1.0.0001"}})";

// Builds a scripted reply. It defaults to status 200 and a JSON content type, and the body and
// type are moved in.
ScriptedReply reply(std::string body, int status = 200,
                    std::string contentType = "application/json") {
    ScriptedReply scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.contentType = std::move(contentType);
    return scripted;
}

// The update notices opened so far.
std::vector<host::OpenedDialog> notices() {
    // Keeps only the modal opens of the panel's dialog id. The notices accumulate across a test,
    // so callers compare counts taken before and after a check.
    std::vector<host::OpenedDialog> opened;
    for (auto& open : host::RecordedDialogOpens()) {
        if (open.kind == host::DialogOpenKind::Modal && open.dialogId == PanelDialogId)
            opened.push_back(std::move(open));
    }
    return opened;
}

// Converts the recorded URLs to UTF-8 in the order they were opened, so a test can compare the
// exact sequence of presses.
std::vector<std::string> openedPages() {
    std::vector<std::string> pages;
    for (const auto& url : host::RecordedOpenedUrls())
        pages.push_back(url.ToUtf8());
    return pages;
}

using orvel::testing::namesOf;

// A reply offering an upgrade to the version.
ScriptedReply upgradeTo(const std::string& version) {
    // Built with nlohmann::json so that any version string is escaped into valid compact JSON.
    return reply(
        json{{"code", 0}, {"data", {{"canUpgrade", true}, {"latestVersion", version}}}}.dump());
}

class Update : public orvel::testing::ShellTest {
protected:
    // The endpoint must be started before its baseUrl becomes the update address. A std::list
    // never relocates its elements, so each emplaced setting stays where it was built for the
    // fixture's whole life.
    Update() {
        EXPECT_TRUE(endpoint.start());
        settings.emplace_back(setting::kUpdateUrl, endpoint.baseUrl());
        settings.emplace_back(setting::kWebsiteUrl, kWebsite);
        settings.emplace_back(setting::kDocsUrl, kDocs);
        session->clientId = kClientId;
        BindPanelConversion(&scripted);
        // Opened before the check is installed: its first layout checks nothing.
        panel = GetConverterDialog();
        EXPECT_TRUE(panel != nullptr && panel->Open(host::DLG_TYPE::ASYNC, PanelDialogId));
        // Checks started after this go through the given poster.
        BeginUpdateChecks(&poster);
    }
    // Teardown runs in reverse. Checks are ended first, so a late completion is not handed on to a
    // panel that is about to be freed. Then the poster shuts down, and only then are the panel and
    // the binding released.
    ~Update() override {
        EndUpdateChecks();
        poster.shutdown();
        FreeConverterDialog();
        BindPanelConversion(nullptr);
    }

    // Waits until the check's reply (or failure) has been handled on the poster's thread.
    void settle(const HttpPoster::Handle& check) {
        // The ASSERT inside the loop fails the test after 20 seconds rather than spinning forever
        // on a check that never finishes.
        const auto deadline = Clock::now() + 20s;
        while (!check.finished()) {
            ASSERT_LT(Clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
        // Completions run one after another on the poster's thread: once a later post's has run,
        // the check's has ended.
        std::promise<void> fence;
        // The lambda captures the promise by reference. That is sound only because the wait below
        // blocks until the fence's completion has set it.
        poster.post({"fence", {}, {}, 1s}, [&](const auto&) { fence.set_value(); });
        fence.get_future().wait();
    }

    // One check to its end; the number of main-thread jobs it left, run (a notice closes when
    // the user's scripted steps are done).
    int checkAndServe() {
        // Returns how many main-thread jobs the check left. The tests expect 1 when a result was
        // handed on, which means a flag change or a notice, and 0 otherwise.
        CheckPluginUpdate();
        settle(LatestUpdateCheck());
        return host::ProcessMainThreadJobs();
    }

    std::string settingsImage() {
        // The settings button's image file name: "setting.png", or "setting_update.png" while an
        // update is known.
        return host::LayoutOf(*panel).Find(GadgetSettings)->image.GetFile().GetString().ToUtf8();
    }

    HttpEndpointStandIn endpoint;
    std::list<ScopedSetting> settings;
    HttpPoster poster;
    ConverterDialog* panel = nullptr;
};

TEST_F(Update, RequestIsTheCompactSortedBody) {
    EXPECT_EQ(checkAndServe(), 1);  // the stand-in's default reply: no upgrade
    ASSERT_EQ(endpoint.requestCount(), 1u);
    const auto request = endpoint.requests()[0];
    EXPECT_EQ(request.problem, "");
    EXPECT_EQ(request.route, HttpRoute::UpdateCheck);
    // The keys come in sorted order with no whitespace: cid, pluginType, updateTag, version.
    EXPECT_EQ(request.body, R"({"cid":"0123456789ABCDEF0123456789ABCDEF","pluginType":2,)"
                            R"("updateTag":"S26","version":"3.0.0.0020"})");
    // The header is looked up by its lowercase name.
    EXPECT_EQ(request.headers.find("content-type")->second, "application/json");
}

TEST_F(Update, RepliesAsATable) {
    // A row sets the session's flag to flagBefore, runs one check against its reply, and expects
    // flagAfter. reported is set only for rows that should show a notice.
    struct Row {
        const char* what;
        ScriptedReply reply;
        bool flagBefore;
        bool flagAfter;
        // With a notice: the version it reports and the pages its buttons open.
        std::optional<std::string> reported{};
        std::string download = kDownloadPage;
        std::string updateLog = kUpdateLogPage;
    };
    // Only code 0 is accepted, and false and 0.7 are read as 0. Rows that keep flagBefore true
    // unchanged (code 1, true, text or missing, data as a list, a 65-character version) show the
    // reply left the flag alone.
    const Row rows[] = {
        {"upgrade without addresses", reply(kUpgrade), false, true, "3.1.0.0001"},
        {"no upgrade after one", reply(R"({"code":0,"data":{"canUpgrade":false}})"), true, false},
        {"no upgrade ignores other fields",
         reply(R"({"code":0,"data":{"canUpgrade":false,"latestVersion":7,"address":[]}})"), true,
         false},
        {"code 1", reply(R"({"code":1,"data":{"canUpgrade":false}})"), true, true},
        {"code true", reply(R"({"code":true,"data":{"canUpgrade":false}})"), true, true},
        {"code false counts as 0", reply(R"({"code":false,"data":{"canUpgrade":false}})"), true,
         false},
        {"code 0.7 is truncated to 0", reply(R"({"code":0.7,"data":{"canUpgrade":false}})"), true,
         false},
        {"code as text", reply(R"({"code":"0","data":{"canUpgrade":false}})"), true, true},
        {"code missing", reply(R"({"data":{"canUpgrade":false}})"), true, true},
        {"status 500", reply(kUpgrade, 500), false, false},
        {"HTML body", reply("<html><body>Bad gateway</body></html>", 200, "text/html"), false,
         false},
        {"canUpgrade as text", reply(R"({"code":0,"data":{"canUpgrade":"true"}})"), false, false},
        {"data as list", reply(R"({"code":0,"data":[]})"), true, true},
        {"version of another type",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":301}})"), false, false},
        {"address of another type",
         reply(R"({"code":0,"data":{"canUpgrade":true,"address":{"url":"https://x.test"}}})"),
         false, false},
        {"version missing", reply(R"({"code":0,"data":{"canUpgrade":true}})"), false, true,
         "unknown"},
        {"version of 64 characters", upgradeTo(std::string(63, '9') + "\xC3\xA9"), false, true,
         std::string(63, '9') + "\xC3\xA9"},
        {"version of 65 characters", upgradeTo(std::string(65, '9')), true, true},
        {"version with a newline", upgradeTo("4.0\n"), false, false},
        {"version with a C1 control", upgradeTo("4.0\xC2\x9B"), false, false},
        {"version and addresses null",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":null,"address":null,)"
               R"("updateLogUrl":null}})"),
         false, true, "unknown"},
        {"addresses of the reply",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"4.0",)"
               R"("address":"https://get.example.test/4.0?from=plugin",)"
               R"("updateLogUrl":"http://docs.example.test/changes"}})"),
         false, true, "4.0", "https://get.example.test/4.0?from=plugin",
         "http://docs.example.test/changes"},
        {"addresses that are no web pages",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"4.0",)"
               R"x("address":"file:///etc/passwd","updateLogUrl":"javascript:alert(1)"}})x"),
         false, true, "4.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        endpoint.setReply(HttpRoute::UpdateCheck, row.reply);
        session->updateAvailable = row.flagBefore;
        // Brings the button in line with flagBefore, so the image read after the check reflects
        // the check and not an earlier row.
        panel->UpdateSettingButton();
        // Clears the opened pages so that openedPages sees only this row's presses.
        host::ResetOpenedUrls();
        // Notices pile up across rows, so this row's notice is found by the count rising from
        // here.
        const std::size_t noticesBefore = notices().size();
        if (row.reported) {
            // The user reads what's new, then downloads.
            host::ScriptModalDialog(PanelDialogId, {DialogStep::Press(UpdateLogButton),
                                                    DialogStep::Press(UpdateDownloadButton)});
        }
        // A job reaches the main thread only when the flag flips or a notice is due. For example,
        // "code 1" keeps true as true and runs 0 jobs, while "no upgrade after one" turns true
        // into false and runs 1.
        const bool handedOn = row.flagBefore != row.flagAfter || row.reported;
        EXPECT_EQ(checkAndServe(), handedOn ? 1 : 0);

        EXPECT_EQ(session->updateAvailable, row.flagAfter);
        EXPECT_EQ(settingsImage(), row.flagAfter ? "setting_update.png" : "setting.png");
        const auto events = usage().ga();
        const auto sensors = usage().sensorsNames();
        // Cleared so that the next row sees only its own usage events.
        usage().clear();
        if (!row.reported) {
            EXPECT_EQ(namesOf(events), std::vector<std::string>{});
            EXPECT_EQ(sensors, std::vector<std::string>{});
            EXPECT_EQ(notices().size(), noticesBefore);
            EXPECT_EQ(openedPages(), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(notices().size(), noticesBefore + 1);
        // GA events are posted side by side: their arrival order is not theirs.
        ASSERT_EQ(sorted(namesOf(events)),
                  (std::vector<std::string>{"P_C4D_update", "P_C4D_update_download",
                                            "P_C4D_update_new"}));
        EXPECT_EQ(sensors, std::vector<std::string>{"S_management"});
        for (const auto& event : events) {
            EXPECT_EQ(event.params.value("current_version", ""), "3.0.0.0020") << event.name;
            EXPECT_EQ(event.params.value("latest_version", ""), *row.reported) << event.name;
        }
        // The pages appear in press order, update log first and then download, from the reply's
        // addresses when they are web pages and from the fallbacks otherwise.
        EXPECT_EQ(openedPages(), (std::vector<std::string>{row.updateLog, row.download}));
    }
}

// Each row starts from the same offer. "P_C4D_update" is always expected, followed by the events
// of the row's presses. The sensor result is "fail" for remind later, "success" for download, and
// nothing when the notice is only read or closed by the user.
TEST_F(Update, NoticeButtonsOpenPagesCloseAndReport) {
    const struct {
        const char* what;
        std::vector<DialogStep> steps;
        std::vector<std::string> pages;
        std::vector<std::string> ga;  // after "P_C4D_update"
        std::vector<std::string> sensorsResults;
    } rows[] = {
        {"update log twice stays open",
         {DialogStep::Press(UpdateLogButton), DialogStep::Press(UpdateLogButton)},
         {kUpdateLogPage, kUpdateLogPage},
         {"P_C4D_update_new", "P_C4D_update_new"},
         {}},
        // A press after the notice closed reaches nothing.
        {"remind later closes without a page",
         {DialogStep::Press(UpdateRemindLaterButton), DialogStep::Press(UpdateLogButton)},
         {},
         {"P_C4D_update_remind_later"},
         {"fail"}},
        {"download opens the page and closes",
         {DialogStep::Press(UpdateDownloadButton), DialogStep::Press(UpdateLogButton)},
         {kDownloadPage},
         {"P_C4D_update_download"},
         {"success"}},
        {"closed by the user", {}, {}, {}, {}},
    };
    endpoint.setReply(HttpRoute::UpdateCheck, reply(kUpgrade));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        host::ResetOpenedUrls();
        host::ScriptModalDialog(PanelDialogId, row.steps);
        // Every row shows a notice, so each check leaves exactly one job.
        EXPECT_EQ(checkAndServe(), 1);
        EXPECT_EQ(openedPages(), row.pages);
        std::vector<std::string> ga{"P_C4D_update"};
        ga.insert(ga.end(), row.ga.begin(), row.ga.end());
        // Both lists are sorted before comparing, because the GA events arrive in no fixed order.
        EXPECT_EQ(sorted(namesOf(usage().ga())), sorted(ga));
        std::vector<json> sensors;
        for (const auto& event : usage().sensors()) {
            EXPECT_EQ(event.name, "S_management");
            EXPECT_EQ(event.params.value("operation", ""), "upgrade");
            // The result is read as JSON and compared with the row's strings converted to JSON.
            sensors.push_back(event.params.value("result", ""));
        }
        EXPECT_EQ(sensors, std::vector<json>(row.sensorsResults.begin(), row.sensorsResults.end()));
        usage().clear();
    }
}

// With both base settings empty, there is no fallback page, so the reply's missing addresses leave
// each button with nothing to open.
TEST_F(Update, WithoutBaseAddressesTheButtonsOpenNothingAndSaySo) {
    ScopedSetting website(setting::kWebsiteUrl, "");
    ScopedSetting docs(setting::kDocsUrl, "");
    endpoint.setReply(HttpRoute::UpdateCheck, reply(kUpgrade));
    host::ScriptModalDialog(PanelDialogId, {DialogStep::Press(UpdateLogButton),
                                            DialogStep::Press(UpdateDownloadButton)});
    // The capture is made before the check, so it sees the lines the notice logs when each button
    // finds no page.
    orvel::testing::LogCapture log;
    EXPECT_EQ(checkAndServe(), 1);
    EXPECT_EQ(openedPages(), std::vector<std::string>{});
    EXPECT_EQ(log.count("update notice: no update log page to open, ORVEL_DOCS_URL is empty"), 1u);
    EXPECT_EQ(log.count("update notice: no download page to open, ORVEL_WEBSITE_URL is empty"), 1u);
    // The presses are still reported.
    EXPECT_EQ(
        sorted(namesOf(usage().ga())),
        (std::vector<std::string>{"P_C4D_update", "P_C4D_update_download", "P_C4D_update_new"}));
}

// Calls ReadUpdateReply directly on a completed 200 response. Each address is refused here: a
// relative path, another scheme, a protocol-relative form, an empty host, a space, a trailing
// newline, or an empty string. A refused address is replaced by the fallback page.
TEST_F(Update, AddressesOfTheReplyThatAreNoWebPagesGiveTheDefaultPages) {
    const std::pair<const char*, const char*> hostile[] = {
        {"file:///etc/passwd", "javascript:alert(1)"},
        {"/orvel-render-for-cinema-4d/", "changes.html"},
        {"ftp://get.example.test/", "//docs.example.test/changes"},
        {"https:///no-host", "https://docs.example.test/a b"},
        {"", "http://docs.example.test/\n"},
    };
    for (const auto& [download, updateLog] : hostile) {
        SCOPED_TRACE(download);
        const json body = {
            {"code", 0},
            {"data", {{"canUpgrade", true}, {"address", download}, {"updateLogUrl", updateLog}}}};
        // Only completed, status and body are set, which is enough for ReadUpdateReply to accept
        // the offer.
        orvel::platform::HttpResponse response;
        response.completed = true;
        response.status = 200;
        response.body = body.dump();
        auto offer = ReadUpdateReply(response);
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->downloadAddress, kDownloadPage);
        EXPECT_EQ(offer->updateLogAddress, kUpdateLogPage);

        // Without the base settings there is no page to open at all.
        ScopedSetting website(setting::kWebsiteUrl, "");
        // These two settings are declared inside the loop body, so they end with each row, and the
        // next row's first read runs under the fixture's base settings.
        ScopedSetting docs(setting::kDocsUrl, "");
        offer = ReadUpdateReply(response);
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->downloadAddress, "");
        EXPECT_EQ(offer->updateLogAddress, "");
    }
}

// A version as long as the reply's limit allows: unusable, said once, and never measured or drawn
// (the notice would have sized its picture after it).
TEST_F(Update, HugeVersionIsRefusedWithOneLineAndLittleMemory) {
    // A million digits, far past the 64-character limit, sent as one reply.
    const std::string version(1000000, '9');
    endpoint.setReply(HttpRoute::UpdateCheck, upgradeTo(version));
    ASSERT_LT(endpoint.baseUrl().size(), 100u);
    // ru_maxrss is the peak resident size in kilobytes on Linux. The growth between the two
    // readings is held under 64 MiB.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    orvel::testing::LogCapture log;
    // A refused reply hands nothing to the main thread, so no job is run.
    EXPECT_EQ(checkAndServe(), 0);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);

    // The transfer itself completed, so the refusal comes from the reply's content and not from
    // the network.
    EXPECT_TRUE(LatestUpdateCheck().response().completed);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "update check: reply ignored, its latest version is longer than 64 "
                               "characters or holds a control character"});
    EXPECT_FALSE(session->updateAvailable);
    EXPECT_EQ(settingsImage(), "setting.png");
    EXPECT_TRUE(notices().empty());
    // The reply's own copies stay in the megabytes; a picture of its width would take gigabytes.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
}

TEST_F(Update, SilentEndpointChangesNothing) {
    // The 200 ms timeout ends the check long before the 30-second delay.
    ScopedSetting timeout(setting::kUpdateTimeoutMs, "200");
    ScriptedReply silent = reply(kUpgrade);
    silent.delay = 30s;  // stop() cuts it short
    endpoint.setReply(HttpRoute::UpdateCheck, silent);
    session->updateAvailable = true;
    panel->UpdateSettingButton();
    // The check never completes, so nothing is handed on and the flag and button keep the true
    // that was set before.
    EXPECT_EQ(checkAndServe(), 0);
    EXPECT_FALSE(LatestUpdateCheck().response().completed);
    EXPECT_TRUE(session->updateAvailable);
    EXPECT_EQ(settingsImage(), "setting_update.png");
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(usage().ga().size(), 0u);
}

// The panel is freed and reopened so that its first layout starts a check through the installed
// hook. A scripted settings dialog then starts a second check. Both are settled before the
// main-thread jobs run, so both offers produce notices.
TEST_F(Update, TwoChecksInARowFromThePanelThenTheSettingsAreBothHandled) {
    endpoint.setReply(HttpRoute::UpdateCheck,
                      reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"4.0"}})"));
    // A panel laid out for the first time checks once, through the installed check.
    FreeConverterDialog();
    panel = GetConverterDialog();
    ASSERT_TRUE(panel->Open(host::DLG_TYPE::ASYNC, PanelDialogId));
    const HttpPoster::Handle fromPanel = LatestUpdateCheck();
    ASSERT_TRUE(fromPanel.submitted());
    // The settings offer the check again once an update is known.
    session->updateAvailable = true;
    host::ScriptModalDialog(SettingsDialogId, {DialogStep::Press(SettingsUpdateButton)});
    // Pressing the settings gadget opens the scripted settings dialog, which presses its update
    // button and starts the second check.
    ASSERT_TRUE(host::PressGadget(*panel, GadgetSettings));
    const HttpPoster::Handle fromSettings = LatestUpdateCheck();
    settle(fromPanel);
    settle(fromSettings);
    host::ProcessMainThreadJobs();
    EXPECT_EQ(endpoint.requestCount(), 2u);
    EXPECT_EQ(notices().size(), 2u);
    auto names = namesOf(usage().ga());
    // The settings press reports its own event, which is removed so that only the two checks'
    // events remain.
    std::erase(names, "P_C4D_setting");
    EXPECT_EQ(names, (std::vector<std::string>{"P_C4D_update", "P_C4D_update"}));
    EXPECT_EQ(settingsImage(), "setting_update.png");
}

// With an empty update address, both entry points return without sending anything.
TEST_F(Update, EmptyServiceAddressChecksNothing) {
    ScopedSetting off(setting::kUpdateUrl, "");
    CheckPluginUpdate();
    StartUpdateCheck();
    poster.shutdown();  // waits for any transfer in flight
    EXPECT_EQ(endpoint.requestCount(), 0u);
    EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
}

// The sections share state. The first section's single request is still the only one in the
// second. The third and fourth begin checks again and wait for the second and third requests
// before ending or shutting down.
TEST_F(Update, NothingOfACheckOutlivesTheModuleEnd) {
    endpoint.setReply(HttpRoute::UpdateCheck, reply(kUpgrade));
    // The four visible effects a handed-on offer would have had.
    const auto expectNothingChanged = [&] {
        EXPECT_FALSE(session->updateAvailable);
        EXPECT_EQ(settingsImage(), "setting.png");
        EXPECT_TRUE(notices().empty());
        EXPECT_EQ(usage().ga().size(), 0u);
    };
    {
        SCOPED_TRACE("a job queued for the main thread is dropped");
        CheckPluginUpdate();
        settle(LatestUpdateCheck());
        EndUpdateChecks();
        // The job the settled check queued is dropped by EndUpdateChecks, so none runs.
        EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
        expectNothingChanged();
    }
    {
        SCOPED_TRACE("no check starts once ended");
        StartUpdateCheck();
        CheckPluginUpdate();
        // Still the one request from the first section: neither call sends anything after the end.
        EXPECT_EQ(endpoint.requestCount(), 1u);
    }
    {
        SCOPED_TRACE("a reply arriving after the end is not handed on");
        BeginUpdateChecks(&poster);
        ScriptedReply late = reply(kUpgrade);
        late.delay = 300ms;
        endpoint.setReply(HttpRoute::UpdateCheck, late);
        StartUpdateCheck();
        // Waits until the request has reached the endpoint, so the end falls while its 300 ms
        // delay is running.
        ASSERT_TRUE(endpoint.waitForRequests(2, 20s));
        EndUpdateChecks();
        settle(LatestUpdateCheck());
        EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
        expectNothingChanged();
    }
    {
        SCOPED_TRACE("nor one arriving while the poster shuts down");
        BeginUpdateChecks(&poster);
        StartUpdateCheck();
        ASSERT_TRUE(endpoint.waitForRequests(3, 20s));
        // The reply is still delayed by 300 ms, so the shutdown starts while the transfer is in
        // flight.
        poster.shutdown();
        EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
        expectNothingChanged();
    }
}

}  // namespace
