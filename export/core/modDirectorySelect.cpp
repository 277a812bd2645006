/*
 * Asks for the backup folder, turning any exception into an empty path.
 */
#include "export/core/modDirectorySelect.h"

#include "export/core/Prompt.h"

std::string BrowseForFolder(QWidget* owner)
{
    try {
        return prompt::BrowseForFolder(owner, "Select backup folder location");
    } catch (...) {
        return {};
    }
}
