#pragma once
// MailboxExtract's command line: "-dir" (the output folder, required), "-dom" (the SMTP
// domain) and "-log" (the operator's -log file), also with "/", each followed by its
// value, and the checks of the output folder before the walk starts. The program's main
// reads and checks them; they report through the operator output (OperatorOutput.h).

#include "Common/Src/KxString.h"

struct ExtractOptions
{
    CKxString strOutputFolder;
    CKxString strSmtpDomain;
};

// Reads the arguments after the program name. An argument is an option when it contains
// the option's text (case-sensitive, anywhere: "-domain" is "-dom"); the argument after
// it is its value, whatever it looks like. "-log" opens the -log file at once; when it
// does not open: a level-17 line, exit code -3, "Failed to Open LogFile" on the console
// and E_FAIL (the arguments after it are not read). S_OK otherwise.
HRESULT ReadOptions(int argc, const char* const* argv, ExtractOptions& options);

// Tests the options in order: a missing output folder fails (E_FAIL, with the example
// line), a missing domain is only reported, one trailing "/" is removed (not from "/"
// itself), and the folder must be a directory (E_FAIL with "Directory %s Not found" or
// "%s is not a directory"). Ends with the "Output Directory set to" line; S_OK.
HRESULT CheckOptions(ExtractOptions& options);
