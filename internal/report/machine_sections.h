// Report parts read from this machine as the program that makes the report sees it: the local
// time of the report and the data folder's entries. The window and the service's --report share them.
#pragma once

#include <string>

#include "report/report.h"

namespace brivel::report {

// The local time now, "2027-01-03 13:40:00".
std::string NowStamp();
// The folder's entries with their sizes, one level of subfolders too, or why it could not be listed.
Section DataFolderSection(const std::string& root);

}  // namespace brivel::report
