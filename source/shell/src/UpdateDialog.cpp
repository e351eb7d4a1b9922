// The update notice and its big text.
#include "orvel/shell/UpdateDialog.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string_view>

#include "PanelReports.h"
#include "host/Filename.h"
#include "host/Plugins.h"
#include "orvel/conversion/RendererVersion.h"
#include "orvel/platform/Utf.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::shell {
namespace {

using host::Int32;
using utility::AnalyticsValue;

// Font size for the "latest version" line, which is drawn as a picture by BigTextUserArea rather
// than as a static text.
constexpr Int32 BigTextFontSize = 20;
// How the notice has always attached its text area.
constexpr Int32 BigTextAttachFlags = 4;
constexpr Int32 FitGroupFlags = 3;
// All three buttons share one fixed size, so the button row keeps a constant width whatever the
// translated labels are.
constexpr Int32 ButtonWidth = 160;
constexpr Int32 ButtonHeight = 20;

// Longer texts are cut: the picture is as wide as its text, and no reply may make it large.
constexpr host::Int64 MaxBigTextUnits = 128;

// The first MaxBigTextUnits units, never half of a surrogate pair.
host::String Bounded(const host::String& text) {
    // Length and cut are counted in UTF-16 units, not characters. A text of exactly 128 units is
    // returned whole.
    if (text.GetLength() <= MaxBigTextUnits)
        return text;
    // For example, with 130 units and a high surrogate at index 127, the cut is at 127. That drops
    // the whole pair instead of leaving its first half dangling.
    const bool splitsPair =
        platform::isHighSurrogate(text.Units()[static_cast<std::size_t>(MaxBigTextUnits - 1)]);
    return text.Left(splitsPair ? MaxBigTextUnits - 1 : MaxBigTextUnits);
}

host::String PluginVersionText() {
    return host::String(std::string(conversion::PluginVersion));
}

}  // namespace

// Stores the cut text first. It then measures it on a throw-away 1x1 canvas, draws it into a
// canvas of exactly that size, and only then publishes the canvas and its size. An early return
// (no default font, or a canvas that fails to initialise) leaves text_ already updated while the
// picture and size keep their earlier values.
void BigTextUserArea::SetText(const host::String& whole, Int32 fontSize) {
    const host::String text = Bounded(whole);
    {
        std::lock_guard guard(textLock_);
        text_ = text;
    }
    const std::optional<host::CanvasFont> font = host::GetDefaultFont(fontSize);
    if (!font)
        return;
    Int32 width = 0;
    Int32 height = 0;
    {
        // Scoped so that the measuring canvas is gone before the real one is made.
        host::OffscreenCanvas measure;
        if (!measure.Init(1, 1, 32))
            return;
        measure.SetFont(*font);
        width = measure.GetTextWidth(text);
        height = measure.GetTextHeight();
    }
    auto canvas = std::make_unique<host::OffscreenCanvas>();
    if (!canvas->Init(width, height, 32))
        return;
    const host::Color8 background =
        host::GetInterfaceColor(host::COLOR_TEXT).value_or(host::Color8{});
    canvas->BeginDraw();
    // The fill has zero alpha, so only the glyphs drawn next in opaque white cover the dialog
    // behind them.
    canvas->SetColor(background.r, background.g, background.b, 0);
    canvas->FillRect(0, 0, width - 1, height - 1);
    canvas->SetFont(*font);
    canvas->SetColor(255, 255, 255, 255);
    canvas->TextAt(0, 0, text);
    canvas->EndDraw();

    // Swapped in only after EndDraw, so DrawMsg never sees a half-drawn canvas.
    canvas_ = std::move(canvas);
    {
        std::lock_guard guard(widthLock_);
        width_ = width;
    }
    std::lock_guard guard(heightLock_);
    height_ = height;
}

host::String BigTextUserArea::GetText() const {
    std::lock_guard guard(textLock_);
    return text_;
}

// Reports the picture's size, so the layout gives the area exactly the text's extent. This is 0 by
// 0 until a SetText has succeeded.
bool BigTextUserArea::GetMinSize(Int32& width, Int32& height) {
    {
        std::lock_guard guard(widthLock_);
        width = width_;
    }
    std::lock_guard guard(heightLock_);
    height = height_;
    return true;
}

// Copies only the requested rectangle, from the same coordinates in the bitmap, because the area
// and its picture share one origin. Before any picture exists, it clips and draws nothing.
void BigTextUserArea::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2,
                              const host::BaseContainer& /*msg*/) {
    OffScreenOn();
    SetClippingRegion(x1, y1, x2, y2);
    if (canvas_ == nullptr)
        return;
    const Int32 w = x2 - x1;
    const Int32 h = y2 - y1;
    DrawBitmap(canvas_->GetBitmap(), x1, y1, w, h, x1, y1, w, h, host::BMP_CANVAS);
}

// latestVersionUtf8_ keeps the version as received, so Command can pass it to the analytics
// reports as a std::string.
UpdateDialog::UpdateDialog(const std::string& downloadAddress, const std::string& latestVersion,
                           const std::string& updateLogAddress)
    : downloadAddress_(downloadAddress),
      latestVersion_(latestVersion),
      updateLogAddress_(updateLogAddress),
      latestVersionUtf8_(latestVersion) {}

// Builds two groups: the big version line over the current-version text, then a row holding the
// three buttons. SetText must run here, before the user area is attached, so its minimum size is
// already known when the layout is computed.
bool UpdateDialog::CreateLayout() {
    SetTitle(host::GeLoadString(IDS_PLUGIN_NAME) + " " + PluginVersionText());
    bigText_.SetText(host::GeLoadString(IDS_UPDATE_LATEST_VERSION, latestVersion_),
                     BigTextFontSize);

    GroupBegin(UpdateTextGroup, host::LAYOUT_FILL_WIDTH, 1, 2, {}, FitGroupFlags);
    GroupBorderSpace(25, 25, 0, 0);
    AddUserArea(UpdateTextArea, host::LAYOUT_LEFT, 0, 0);
    AttachUserArea(bigText_, UpdateTextArea, BigTextAttachFlags);
    AddStaticText(UpdateCurrentVersionText, host::LAYOUT_SCALE_LEFT, 0, 10,
                  host::GeLoadString(IDS_UPDATE_CURRENT_VERSION, PluginVersionText()), 0);
    GroupEnd();

    GroupBegin(UpdateButtonGroup, 0, 3, 1, {}, FitGroupFlags);
    GroupBorderSpace(0, 25, 0, 0);
    GroupSpace(10, 0);
    AddButton(UpdateLogButton, 0, ButtonWidth, ButtonHeight, host::GeLoadString(IDS_UPDATE_LOG));
    AddButton(UpdateRemindLaterButton, 0, ButtonWidth, ButtonHeight,
              host::GeLoadString(IDS_UPDATE_REMIND_LATER));
    AddButton(UpdateDownloadButton, 0, ButtonWidth, ButtonHeight,
              host::GeLoadString(IDS_UPDATE_DOWNLOAD));
    GroupEnd();
    return true;
}

namespace {

// An empty address means neither the reply nor the base setting gave a page. The warning names
// that setting, and nothing is opened.
void OpenPage(const host::String& address, const char* page, std::string_view baseSetting) {
    if (address.IsEmpty()) {
        spdlog::warn("update notice: no {} page to open, {} is empty", page, baseSetting);
        return;
    }
    host::OpenWithDefaultHandler(host::Url(address));
}

}  // namespace

// The log button leaves the notice open. "Remind later" closes it and reports the upgrade as
// failed, while "download" reports success, opens the page and closes. Unknown ids go to the base
// dialog.
bool UpdateDialog::Command(Int32 id, const host::BaseContainer& msg) {
    const utility::TextParams versions{{"current_version", std::string(conversion::PluginVersion)},
                                       {"latest_version", latestVersionUtf8_}};
    switch (id) {
        case UpdateLogButton:
            reports::Ga("P_C4D_update_new", versions);
            OpenPage(updateLogAddress_, "update log", utility::setting::kDocsUrl);
            return true;
        case UpdateRemindLaterButton:
            reports::Ga("P_C4D_update_remind_later", versions);
            reports::Sensors("S_management", {{"operation", AnalyticsValue("upgrade")},
                                              {"result", AnalyticsValue("fail")}});
            Close();
            return true;
        case UpdateDownloadButton:
            reports::Ga("P_C4D_update_download", versions);
            reports::Sensors("S_management", {{"operation", AnalyticsValue("upgrade")},
                                              {"result", AnalyticsValue("success")}});
            OpenPage(downloadAddress_, "download", utility::setting::kWebsiteUrl);
            Close();
            return true;
        default:
            return GeDialog::Command(id, msg);
    }
}

}  // namespace orvel::shell
