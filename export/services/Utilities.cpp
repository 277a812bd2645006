/*
 * Gives the export steps their small helpers for text, the window, the desktop and temporary
 * files. The help file and the temporary folders are looked for below App::Path(). Failures are
 * reported in place: the folder clean-ups log them, the help and desktop functions show a box.
 * SetupTempFolder deletes files and leaves sub-folders, while RemoveMessageTempFiles takes whole
 * trees.
 */
#include "export/services/Utilities.h"

#include "export/base/App.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "platform/fs/Env.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

std::string strReplaceSlashes(const std::string& strText)
{
    std::string out = strText;
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

void YieldProcessing()
{
    // Once per exported row, as the window expects: a step's progress label is seen at
    // every row.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (lThrottleMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(lThrottleMs));
}

bool OpenWithDesktop(const std::string& fileOrAddress)
{
    const QString text = QString::fromStdString(fileOrAddress);
    // rfind with position 0 tests just the start of the text. A path goes through fromLocalFile so
    // that "#", "?" or "%" in a file name stay part of the name instead of being read as URL
    // syntax.
    const QUrl url = fileOrAddress.rfind('/', 0) == 0 ? QUrl::fromLocalFile(text) : QUrl(text);
    if (QDesktopServices::openUrl(url))
        return true;
    // Without a browser or launcher (or a display) nothing opens; the user must be told,
    // not only the standard error nobody reads.
    prompt::MsgBox("No browser or desktop launcher could be started to open " + fileOrAddress +
                   ". Open it with a program of your choice.");
    return false;
}

// The result of OpenWithDesktop is not needed here, because that function has shown its own box on
// failure.
void LaunchHelp(QWidget* /*frmOwner*/)
{
    try {
        const std::string helpFile = App::Path() + "/Help/VELKAR.htm";
        if (fso::FileExists(helpFile))
            OpenWithDesktop(helpFile);
        else
            prompt::MsgBox("Could not find help file at:" + helpFile);
    } catch (const VbError& e) {
        prompt::MsgBox(ErrorLine("Error ", e, ModuleTail("LaunchHelp", "Module1")));
    }
}

std::string strGenerateGUID()
{
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of UUID text plus the closing zero; the two braces then make 38.
    char text[37];
    uuid_unparse_upper(id, text);
    return std::string("{") + text + "}";
}

void SetupTempFolder(const std::string& strFolderName)
{
    const std::string folder = App::Path() + "/" + strFolderName;
    try {
        if (!fso::FolderExists(folder))
            fso::CreateFolder(folder);
    } catch (const VbError& e) {
        LogLine("(error) creating temp folder:" + folder + " in SetupTempFolder on Module1:" + e.description);
        return;
    }
    // The list is complete before the first deletion, so deleting cannot disturb the listing.
    std::vector<std::string> files;
    try {
        files = fso::FilesIn(folder);
    } catch (const VbError& e) {
        LogLine("(error) creating temp folder:" + folder + " in SetupTempFolder on Module1:" + e.description);
        return;
    }
    for (const std::string& file : files) {
        // One try per file, so a file that cannot be deleted costs a warning and the rest still
        // get their turn.
        try {
            fso::DeleteFile(file);
        } catch (const VbError& e) {
            LogLine("(warning) deleting file in temp folder:" + file +
                    " in SetupTempFolder on Module1:" + e.description);
        }
    }
}

std::string MessageTempFolder()
{
    return App::Path() + "/TMP_Msg";
}

void RemoveMessageTempFiles()
{
    const std::string folder = MessageTempFolder();
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link to a folder is not a directory here and
    // its target stays untouched. A missing folder ends here as well, without a log line.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    // A failure to open the folder or to advance lands in ec instead of being thrown; it ends the
    // loop and is logged below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        LogLine("    Removing a file an earlier run left in the temporary folder:" + path);
        if (platform::fs::env().removeTree(path) != 0)
            LogLine("(warning) the file could not be removed:" + path + " (" + std::system_category().message(errno) +
                    ")");
    }
    if (ec)
        LogLine("(warning) the temporary folder could not be read:" + folder + " (" + ec.message() + ")");
}

bool bFolderIsWritable(const std::string& strFolder)
{
    const std::string probe = strFolder + "/temp.test.txt";
    // O_CREAT makes a file but no folder, so a missing folder fails here. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = platform::fs::env().openForWriting(probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    if (!fso::FileExists(probe))
        return false;
    try {
        fso::DeleteFile(probe);
    } catch (const VbError&) {
        // The folder took the file, so it is writable even if the probe stays.
    }
    return true;
}
