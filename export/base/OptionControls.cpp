/*
 * Holds the one table of option controls, created on first use.
 */
#include "export/base/OptionControls.h"

OptionControls& optionControls()
{
    static OptionControls controls;
    return controls;
}

OptionControls& optionsDialogControls()
{
    OptionControls& controls = optionControls();
    // txtLogFileDays stands for the whole dialog: while it is null, the dialog is made.
    if (controls.txtLogFileDays == nullptr && controls.makeOptionsDialog)
        controls.makeOptionsDialog();
    return controls;
}
