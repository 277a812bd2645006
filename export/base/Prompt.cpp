/*
 * Shows message boxes, input boxes and file dialogs, and writes the clipboard, in one of three
 * ways. In scripted mode a call is recorded in g_shown and answered from the queues, without
 * opening a window. Otherwise, when nobody can answer, a box returns a fixed result at once, and
 * MsgBox and InputBox send their text to standard error. Only then is a real Qt dialog run, which
 * blocks until it is closed. The scripted test comes first, so scripts also work in silent runs
 * and without a display.
 */
#include "export/base/Prompt.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>

namespace prompt {

namespace {

bool g_scripted = false;
std::deque<Answer> g_answers;
std::deque<std::optional<std::string>> g_texts;
std::vector<Shown> g_shown;

// The answer when nobody chooses: a question is taken as Yes and OKCancel as OK, so an unattended
// run goes ahead.
Answer firstButton(Buttons buttons)
{
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::OK;
}

void toStandardError(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", kProgramTitle, text.c_str());
}

// A silent run, and a run without a display (Qt's offscreen platform), have nobody to
// answer a box: it would wait for ever.
bool nobodyCanAnswer()
{
    // A missing application object also counts, since Qt cannot show a widget without one.
    return bSilentMode || !qApp || QGuiApplication::platformName() == QLatin1String("offscreen");
}

// An empty queue and a queued nullopt look the same to the caller: both mean a cancelled box.
std::optional<std::string> nextText()
{
    if (g_texts.empty())
        return std::nullopt;
    auto t = g_texts.front();
    g_texts.pop_front();
    return t;
}

} // namespace

Answer MsgBox(const std::string& text, Buttons buttons, const std::string& title)
{
    // The log behind the box shows every line written before it.
    FlushLogScreen();
    if (g_scripted) {
        g_shown.push_back({"MsgBox", text, buttons, title});
        if (g_answers.empty())
            return firstButton(buttons);
        const Answer a = g_answers.front();
        g_answers.pop_front();
        return a;
    }
    if (nobodyCanAnswer()) {
        toStandardError(text);
        return firstButton(buttons);
    }
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == Buttons::YesNo)
        standard = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == Buttons::OKCancel)
        standard = QMessageBox::Ok | QMessageBox::Cancel;
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text), standard);
    // Closing the box without a button counts as Cancel for OKCancel, No for YesNo and OK for a
    // lone OK button.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::OK;
    }
}

std::optional<std::string> InputBox(const std::string& text, const std::string& title, const std::string& defaultText)
{
    if (g_scripted) {
        g_shown.push_back({"InputBox", text, Buttons::OK, title});
        return nextText();
    }
    // An unattended box counts as cancelled; defaultText is not taken as the answer.
    if (nobodyCanAnswer()) {
        toStandardError(text);
        return std::nullopt;
    }
    bool ok = false;
    const QString r = QInputDialog::getText(nullptr, QString::fromStdString(title), QString::fromStdString(text),
                                            QLineEdit::Normal, QString::fromStdString(defaultText), &ok);
    // ok tells a cancelled box from an empty text confirmed with OK, which is returned as "".
    if (!ok)
        return std::nullopt;
    return r.toStdString();
}

std::string BrowseForFolder(QWidget* owner, const std::string& instruction)
{
    if (g_scripted) {
        g_shown.push_back({"BrowseForFolder", instruction, Buttons::OK, {}});
        // A folder has no separate value for cancelled: the empty string means that none was
        // chosen.
        return nextText().value_or("");
    }
    if (nobodyCanAnswer())
        return {};
    return QFileDialog::getExistingDirectory(owner, QString::fromStdString(instruction)).toStdString();
}

std::string GetOpenFileName(QWidget* owner, const std::string& title, const std::string& initialFolder,
                            const std::string& fileName, const std::string& filter)
{
    if (g_scripted) {
        g_shown.push_back({"GetOpenFileName", title, Buttons::OK, {}});
        return nextText().value_or("");
    }
    if (nobodyCanAnswer())
        return {};
    QFileDialog dialog(owner, QString::fromStdString(title), QString::fromStdString(initialFolder),
                       QString::fromStdString(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The user can only pick a file, not rename or delete one from within the dialog.
    dialog.setOption(QFileDialog::ReadOnly);
    if (!fileName.empty())
        dialog.selectFile(QString::fromStdString(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

// Does not use nobodyCanAnswer: a silent run with a display can still write the clipboard, as this
// waits for no one.
bool SetClipboardText(const std::string& text)
{
    if (g_scripted) {
        g_shown.push_back({"Clipboard", text, Buttons::OK, {}});
        return true;
    }
    // Without a display there is no user's clipboard to write to.
    if (!qApp || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard)
        return false;
    const QString value = QString::fromStdString(text);
    clipboard->setText(value);
    // setText reports no failure, so reading the text back is how a refused write is noticed.
    return clipboard->text() == value;
}

void setScripted(bool scripted)
{
    // Switching either way empties the queues and the record, so set the mode first and the
    // answers after it.
    g_scripted = scripted;
    g_answers.clear();
    g_texts.clear();
    g_shown.clear();
}

void scriptAnswers(std::deque<Answer> answers)
{
    // Replaces the answers still waiting instead of adding to them.
    g_answers = std::move(answers);
}

void scriptTexts(std::deque<std::optional<std::string>> texts)
{
    g_texts = std::move(texts);
}

const std::vector<Shown>& shown()
{
    // This is the live list: later boxes add to it and clearShown empties it, so copy what must be
    // kept.
    return g_shown;
}

void clearShown()
{
    g_shown.clear();
}

} // namespace prompt
