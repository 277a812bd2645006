/*
 * Joins the arguments into one global text, rebuilt from empty at each call, and searches it as a
 * whole.
 */
#include "export/base/CommandLine.h"

#include "export/base/VbRuntime.h"

std::string strCommandLine;

void SetCommandLine(int argc, char** argv)
{
    strCommandLine.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            strCommandLine += ' ';
        strCommandLine += argv[i];
    }
}

bool CommandLineContains(const std::string& text)
{
    return vb::ContainsNoCase(strCommandLine, text);
}
