#pragma once
// The subscriber chooser "VELKAR Export for Olvane" (frmChooseSubscribers): the operator
// fills the grid with subscribers by one of seven modes, ticks the ones whose mailboxes
// the message step is to export, and "&Apply" writes them into the subscriber filter
// file (strSubscriberFilterFile). The main window's "&Choose" shows it modeless.
//
// "&Apply" writes the file whole or not at all: when writing fails the earlier file
// stays, the failure is shown and the chooser stays open. "&Cancel" unticks the main
// window's "Include Voice Messages" when there is no filter file; closing the window by
// its frame writes and changes nothing.

#include "export/selection/SubscriberChooser.h"

class frmChooseSubscribers : public chooser::SubscriberChooser
{
    Q_OBJECT
public:
    // Builds the window and runs Form_Load.
    explicit frmChooseSubscribers(QWidget* parent = nullptr);

    // The seven modes, the grid emptied, the classes of service read.
    void Form_Load();
    // Writes the ticked rows into the filter file and unloads the chooser; without a
    // ticked row shows "No subscribers selected for message backup." and stays.
    void cmdExit_Click() override;
    // Unticks "Include Voice Messages" when there is no filter file, then unloads.
    void cmdCancel_Click() override;

protected:
    void AddSubscribersByExtensionRange() override;
    void RunModeTwelve() override { ParseFilterFileForSubscribers(); }

private:
    void ParseFilterFileForSubscribers();
};

// The main window's "&Choose": shows the chooser modeless, the open one again when it is
// open, else a new one (with an empty grid).
void ShowChooseSubscribers();
