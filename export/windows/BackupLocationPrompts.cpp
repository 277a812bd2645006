/*
 * Both ways of naming the folder end in one place: a helper returns either a folder ending in "/"
 * or an empty string, and takeFolder writes the box only for the former. Empty therefore stands
 * alike for cancel, refusal and failure, and the box keeps its old text until a folder has passed
 * its checks.
 */
#include "export/windows/BackupLocationPrompts.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/services/Utilities.h"
#include "export/windows/HourGlass.h"
#include "export/windows/modDirectorySelect.h"

#include <QLineEdit>

#include <optional>

namespace {

// An empty path stays empty instead of becoming "/", which would read as a real folder.
// "//srv/share" becomes "//srv/share/".
std::string withTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += "/";
    return path;
}

std::string browsedFolder(QWidget* owner, const std::string& formName)
{
    StatementGuard guard([&](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, FormTail("cmdBrowseForDB_Click", formName)), false);
    });
    // Declared outside the guarded call, so it is still empty if the chooser throws.
    std::string strPath;
    guard([&] { strPath = BrowseForFolder(owner); });
    return withTrailingSlash(strPath);
}

std::string typedFolder()
{
    StatementGuard guard([](const VbError&) {});
    HourGlass pointer;

    std::optional<std::string> answer;
    guard([&] { answer = prompt::InputBox("UNC Path", "Full UNC Path to Import Location", "//"); });
    // Switched on only after the input box has closed, and off again before each message box; the
    // destructor covers the remaining exits.
    pointer.on();
    std::string strPath = withTrailingSlash(answer.value_or(""));
    if (strPath.empty())
        return {};
    if (guard.test([&] { return !fso::FolderExists(strPath); })) {
        pointer.off();
        prompt::MsgBox("Cannot connect to this location - make sure you entered the full UNC path correctly and "
                       "the account you're logged in as has rights to it.");
        return {};
    }
    // Tested after existence, so that each refusal gets its own message.
    if (guard.test([&] { return !bFolderIsWritable(strPath); })) {
        pointer.off();
        prompt::MsgBox("That's a valid UNC path however the account you are logged in as currently does not have "
                       "write access to that location so you cannot use it for VELKAR backup destination.");
        return {};
    }
    return strPath;
}

void takeFolder(QLineEdit& box, const std::string& folder)
{
    if (!folder.empty())
        box.setText(QString::fromStdString(folder));
}

} // namespace

void BrowseForBackupFolder(QLineEdit& box, QWidget* owner, const std::string& formName)
{
    takeFolder(box, browsedFolder(owner, formName));
}

void AskForUNCBackupFolder(QLineEdit& box)
{
    takeFolder(box, typedFolder());
}
