#pragma once
// What the subscriber chooser (frmChooseSubscribers) and the backup subscriber chooser
// (frmChooseSubscribersToBackup) share: the subscriber grid with its columns, the
// classes of service read at load, AddUserToGrid, and the fillers that are the same in
// both (all subscribers, CSV file, class of service, substrings of the display name or
// of the class of service's name). Candidates are subscribers of type 1 or 3 in
// vw_Subscriber, except for the class-of-service name, which takes every type.

#include "export/selection/ChooserWindow.h"

class QLineEdit;

namespace chooser {

// The mode numbers of the subscriber choosers.
enum SubscriberMode : int {
    kAllSubscribers = 1,
    kExtensionRange = 2,
    kCsvFile = 6,
    kClassOfService = 7,
    kDisplayNameSubString = 10,
    kCosNameSubString = 11,
    kMode12 = 12, // the filter file, or the archived mailboxes of the backup chooser
};

class SubscriberChooser : public ChooserWindow
{
    Q_OBJECT
public:
    QComboBox* cmbSubscriberSelectType;
    QLineEdit* txtSubscriberExtensionRangeLow;
    QLineEdit* txtSubscriberExtensionRangeHigh;
    QLineEdit* txtUsersInGrid;

    // Appends a ticked row for the subscriber: its alias, names, extension, class of
    // service (by name), call handler and object id. A subscriber not found exactly once,
    // or whose class of service is not found exactly once, is left out with a box naming
    // the id; a subscriber already in the grid is not added again. Other faults are
    // passed over.
    void AddUserToGrid(const std::string& strSubscriberObjectID);

protected:
    SubscriberChooser(const ChooserLook& look, QWidget* parent);

    // The rest of the load after the mode list: the grid emptied and the classes of
    // service read into ComSubscribersCOS, each with its COSObjectID. A server without any
    // class of service ends the program ("No COS objects found in the backed up
    // database!  Exiting..."); a query that fails is shown and leaves the list empty.
    void LoadGridAndClassesOfService();

    // Runs the chosen mode's filler: the shared ones here, modes 2 and 12 the chooser's own.
    void RunFiller(int mode) final;
    virtual void AddSubscribersByExtensionRange() = 0;
    virtual void RunModeTwelve() = 0;

    void AddObjectToGrid(const std::string& objectId) override { AddUserToGrid(objectId); }

    // The texts of the modes both choosers offer.
    static const ChooserMode kAll;
    static const ChooserMode kRange;
    static const ChooserMode kCsv;
    static const ChooserMode kCos;
    static const ChooserMode kDisplayName;
    static const ChooserMode kCosName;
};

} // namespace chooser
