#pragma once
// The error line of the export program: a prefix ("(error) ", "Error " or "(error):"),
// the error number in the Str form (a blank before a non-negative number), " (", the
// description, and the procedure's tail, e.g. ") in procedure PackWAVFile of Module Module1".

#include "export/base/VbRuntime.h"
#include "platform/db/VbError.h"

#include <string>

inline std::string ErrorLine(const std::string& prefix, const VbError& e, const std::string& tail)
{
    return prefix + vb::Str(e.number) + " (" + e.description + tail;
}

// The tail ") in procedure <procedure> of Module <module>".
inline std::string ModuleTail(const std::string& procedure, const std::string& module)
{
    return ") in procedure " + procedure + " of Module " + module;
}

// The tail ") in procedure <procedure> of Form <form>".
inline std::string FormTail(const std::string& procedure, const std::string& form)
{
    return ") in procedure " + procedure + " of Form " + form;
}
