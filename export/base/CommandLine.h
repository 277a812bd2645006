#pragma once
// The export program's command line: the whole argument text, in which each switch is
// found as a plain substring, anywhere and in any letter case ("/Silent" matches
// "Silent", and so does a path that contains the word).

#include <string>

// The argument text: the program's arguments joined by single blanks.
extern std::string strCommandLine;

// Sets strCommandLine from main()'s arguments (the program's name left out).
void SetCommandLine(int argc, char** argv);

// True when the command line contains the text, ignoring case.
bool CommandLineContains(const std::string& text);
