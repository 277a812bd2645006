/*
 * Picks the program's own windows out of Qt's top-level widgets, using a dynamic property to leave
 * out those marked as unloaded.
 */
#include "export/base/LoadedForms.h"

#include <QApplication>
#include <QWidget>

namespace {

constexpr const char* kUnloadedProperty = "velkarUnloaded";

bool isProgramWindow(const QWidget& w)
{
    const Qt::WindowType type = w.windowType();
    // A widget that was never marked has no such property; the invalid value reads as false, so it
    // counts as loaded.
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

void MarkFormUnloaded(QWidget& form)
{
    form.setProperty(kUnloadedProperty, true);
}
