#pragma once
// The one door to message boxes, input boxes, the folder chooser and the clipboard, so
// that tests can answer them in advance and a silent run never waits on one.
//
// In a silent run (bSilentMode), and without a display (the offscreen platform), nothing
// is shown: the text goes to standard error as "VELKAR Export: <text>" and the box
// answers with its first button (OK or Yes); an input box or folder chooser is cancelled.
// When scripted (tests), boxes are recorded and answered from the script; an empty
// script answers with the first button.

#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace prompt {

enum class Buttons { OK, YesNo, OKCancel };
enum class Answer { OK, Yes, No, Cancel };

inline constexpr const char* kProgramTitle = "VELKAR Export";

// Shows a modal box and waits for the answer.
Answer MsgBox(const std::string& text, Buttons buttons = Buttons::OK, const std::string& title = kProgramTitle);

// Asks for a line of text; nothing when cancelled.
std::optional<std::string> InputBox(const std::string& text, const std::string& title,
                                    const std::string& defaultText = {});

// The system's folder chooser; empty when cancelled.
std::string BrowseForFolder(QWidget* owner, const std::string& instruction);

// The system's file chooser for a file to open, starting in initialFolder with fileName
// preset and the filter (e.g. "All Files (*)"); empty when cancelled.
std::string GetOpenFileName(QWidget* owner, const std::string& title, const std::string& initialFolder,
                            const std::string& fileName, const std::string& filter);

// Puts the text on the clipboard; true when it is there. Without a display (the
// offscreen platform) the clipboard is left alone and the answer is false; scripted, the
// text is recorded and the answer is true.
bool SetClipboardText(const std::string& text);

// --- for tests ---
struct Shown
{
    std::string kind; // "MsgBox", "InputBox", "BrowseForFolder", "GetOpenFileName", "Clipboard"
    std::string text;
    Buttons buttons = Buttons::OK;
    std::string title;
};

// Turns scripting on (true) or off, clearing the record and the script.
void setScripted(bool scripted);
// Answers for the next boxes, in order.
void scriptAnswers(std::deque<Answer> answers);
// Texts for the next input boxes and folder and file choosers (nothing = cancel).
void scriptTexts(std::deque<std::optional<std::string>> texts);
const std::vector<Shown>& shown();
void clearShown();

} // namespace prompt
