// The usage-report seam: the installed facade, or a record of the events.
#include "orvel/conversion/Analytics.h"

#include <mutex>

namespace orvel::conversion {
namespace {

// Reports may come from the export worker as well as the main thread.
struct ReportSeam {
    std::mutex lock;
    AnalyticsReportFunction report;
    std::vector<std::string> recorded;
};

ReportSeam& seam() {
    static ReportSeam instance;
    return instance;
}

}  // namespace

std::uint32_t AnalyticsReport(const std::string& event, bool defer) {
    AnalyticsReportFunction report;
    {
        auto& s = seam();
        std::lock_guard guard(s.lock);
        if (!s.report) {
            s.recorded.push_back(event);
            return 1;
        }
        report = s.report;
    }
    return report(event, defer);
}

void SetAnalyticsReport(AnalyticsReportFunction report) {
    auto& s = seam();
    std::lock_guard guard(s.lock);
    s.report = std::move(report);
}

std::vector<std::string> RecordedAnalyticsReports() {
    auto& s = seam();
    std::lock_guard guard(s.lock);
    return s.recorded;
}

void ClearRecordedAnalyticsReports() {
    auto& s = seam();
    std::lock_guard guard(s.lock);
    s.recorded.clear();
}

}  // namespace orvel::conversion
