/*
 * Asks the user for the backup folder; an exception becomes an empty string.
 */
#include "export/windows/modDirectorySelect.h"

#include "export/base/Prompt.h"

std::string BrowseForFolder(QWidget* owner)
{
    try {
        return prompt::BrowseForFolder(owner, "Select backup folder location");
    } catch (...) {
        return {};
    }
}
