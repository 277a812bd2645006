#pragma once
// The export options that survive from one run to the next, one row each: the registry
// value that keeps it, the control that holds it (in optionControls()), the state the
// control has when it is made, and what a hot-mode run sets it to. The main window and
// the options dialog give their option controls the design state from here; SaveSettings
// and LoadSettings (export/services/Settings.h) copy every row between its control and
// the registry. The values that need more than one control or none (the backup path,
// the age limit, the password, the chosen domain controller) are written out in
// Settings.cpp.
//
// A new option is a control in OptionControls, its control row in the window that shows
// it, and one row here.

#include "export/base/OptionControls.h"

#include <cstdint>
#include <span>
#include <variant>

// The control of an option, by its place in OptionControls: a check box (stored 1 ticked,
// 0 not), an option button or a menu tick (stored -1 chosen, 0 not), or a number box
// (stored as its number).
using OptionControl = std::variant<QCheckBox * OptionControls::*, QRadioButton * OptionControls::*,
                                   QAction * OptionControls::*, QLineEdit * OptionControls::*>;

// Which save and load an option belongs to: the main window's options, or the options
// dialog's, which are also saved and loaded alone (bSettingsFormOnly).
enum class OptionGroup { MainWindow, Dialog };

// What a hot-mode run does with an option: leaves it, or sets it on or off.
enum class HotMode { Kept, On, Off };

struct OptionRow
{
    const char* registryName;
    OptionControl control;
    OptionGroup group;
    // The control's state when made: 1 ticked or chosen, 0 not; a number box's number.
    int32_t designValue;
    HotMode hotMode;
    // Where LoadSettings reads it among the rows of its group: the controls' change
    // handlers need the message and list boxes read after their option buttons. The rows
    // are saved in the order of the table.
    int readStep;
    // A number box's accepted range; a stored number outside it is refused.
    int32_t lowest = 0;
    int32_t highest = 0;
};

// The rows, in the order SaveSettings writes them.
std::span<const OptionRow> OptionRows();

// The row of the option the control holds; nullptr for a control that holds none.
const OptionRow* OptionRowOf(const OptionControl& control);
