#include "export/windows/AutoInit.h"

#include "export/windows/frmAbout.h"
#include "export/windows/frmMain.h"

#include <QWidget>

#include <string>

namespace {

struct AutoInit
{
    const char* name;
    bool (*call)(QWidget& form);
};

// The windows that offer a relabelling operation, by the operation's name. The window's
// class is checked as well, so a stray window that happens to carry one of the names is
// passed over rather than called into.
const AutoInit kAutoInits[] = {
    {"frmMain_Auto_Init",
     [](QWidget& form) {
         auto* window = qobject_cast<frmMain*>(&form);
         if (window != nullptr)
             window->frmMain_Auto_Init();
         return window != nullptr;
     }},
    {"frmAbout_Auto_Init",
     [](QWidget& form) {
         auto* window = qobject_cast<frmAbout*>(&form);
         if (window != nullptr)
             window->frmAbout_Auto_Init();
         return window != nullptr;
     }},
};

} // namespace

bool CallAutoInit(QWidget& form)
{
    const std::string name = form.objectName().toStdString() + "_Auto_Init";
    for (const AutoInit& entry : kAutoInits)
        if (name == entry.name)
            return entry.call(form);
    return false;
}
