// One report per file for the commands that take several: the sections, or one JSON array of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvdtool {

// Runs report on each path in turn. In text the reports follow each other a blank line apart; in
// JSON, with several paths, their documents are the items of one array (one path: its document as
// it is). Answers the highest exit status of the reports.
int ReportEachFile(std::string_view command, const std::vector<std::string>& paths, bool json,
                   const std::function<int(const std::string& path)>& report);

}  // namespace kvdtool
