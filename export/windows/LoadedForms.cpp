#include "export/windows/LoadedForms.h"

#include "export/windows/frmAbout.h"
#include "export/windows/frmMain.h"

#include <QApplication>
#include <QWidget>

#include <string>

namespace {

constexpr const char* kUnloadedProperty = "velkarUnloaded";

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

bool isProgramWindow(const QWidget& w)
{
    const Qt::WindowType type = w.windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !w.property(kUnloadedProperty).toBool();
}

} // namespace

std::vector<QWidget*> LoadedForms()
{
    std::vector<QWidget*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isProgramWindow(*w))
            forms.push_back(w);
    return forms;
}

bool CallAutoInit(QWidget& form)
{
    const std::string name = form.objectName().toStdString() + "_Auto_Init";
    for (const AutoInit& entry : kAutoInits)
        if (name == entry.name)
            return entry.call(form);
    return false;
}

void MarkFormUnloaded(QWidget& form)
{
    form.setProperty(kUnloadedProperty, true);
}
